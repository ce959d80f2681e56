/*
 * Builds the reply-mode message row: a line edit and a round send button inside a box widget,
 * painted as a translucent gray rounded panel behind them. The widget forwards the field's
 * textChanged as its own, and sends submitted for both Return in the field and a click on the
 * button. A shown input moves the keyboard focus to the field after a short, configurable delay.
 */
#include "ModernChatInput.h"

#include "Timings.h"
#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>

ModernChatInput::ModernChatInput(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit)
    , m_send(new QToolButton)
    , m_box(new QWidget(this))
{
    // The outer margins (12 left and right, 8 top and bottom) leave a band around m_box, and
    // paintEvent draws the rounded panel over exactly m_box's geometry.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(12, 8, 12, 8);
    outer->addWidget(m_box);
    auto* row = new QHBoxLayout(m_box);
    row->setContentsMargins(12, 10, 10, 10);
    row->setSpacing(8);
    // The field and the button are created without a parent and become children of m_box, so the
    // panel drawn at m_box's geometry lies behind both.
    m_field->setParent(m_box);
    m_send->setParent(m_box);
    m_field->setPlaceholderText(QStringLiteral("Type your message..."));
    m_field->setFrame(false);
    m_field->setFont(ViewKit::systemFont(13));
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: 1px solid transparent; }"));
    m_field->setAccessibleName(QStringLiteral("Type your message"));
    m_field->setAccessibleDescription(QStringLiteral("What the reply should say; Return sends it"));
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Highlight, ViewKit::accentBlue());
    m_field->setPalette(palette);
    m_field->setAccessibleName(QStringLiteral("Type your message"));
    m_send->setAutoRaise(true);
    m_send->setCursor(Qt::PointingHandCursor);
    // Tab focus only: clicking Send leaves the keyboard in the field, so Return still sends after
    // a click.
    m_send->setFocusPolicy(Qt::TabFocus);
    m_send->setIconSize(QSize(20, 20));
    m_send->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill"), ViewKit::accentBlue(), 20));
    m_send->setStyleSheet(
        QStringLiteral("QToolButton { border: 2px solid transparent; border-radius: 12px; background: transparent; }"));
    m_send->setToolTip(QStringLiteral("Send"));
    m_send->setAccessibleName(QStringLiteral("Send"));
    row->addWidget(m_field, 1);
    row->addWidget(m_send);
    connect(m_field, &QLineEdit::textChanged, this, &ModernChatInput::textChanged);
    // Return and a click both send submitted with no text; the receiver reads text() itself.
    connect(m_field, &QLineEdit::returnPressed, this, &ModernChatInput::submitted);
    connect(m_send, &QToolButton::clicked, this, &ModernChatInput::submitted);
}

QString ModernChatInput::text() const { return m_field->text(); }

void ModernChatInput::setText(const QString& text) { m_field->setText(text); }

void ModernChatInput::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The callback is tied to m_field, so it is dropped if the field is destroyed before the delay
    // runs out.
    QTimer::singleShot(Timings::current().fieldFocusDelayMs, m_field,
        [this] { m_field->setFocus(Qt::OtherFocusReason); });
}

void ModernChatInput::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(m_box->geometry()), 12, 12);
    // The alpha is 255 × 0.15 = 38.25, rounded to 38.
    painter.fillPath(shape, QColor(142, 142, 147, qRound(255 * 0.15)));
}
