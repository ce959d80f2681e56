/*
 * Builds a rounded search box from a magnifying-glass icon, a frameless line edit and a clear
 * button, and paints the box's background and faint outline itself. The field's textChanged both
 * shows or hides the clear button and re-emits the bar's own textChanged. Because of that, setText
 * and the clear button reach listeners the same way typing does.
 */
#include "PromptSearchBar.h"

#include "PromptEditorStyle.h"
#include "SymbolIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

PromptSearchBar::PromptSearchBar(QWidget* parent)
    : QWidget(parent)
    , m_field(new QLineEdit(this))
    , m_clear(new QToolButton(this))
{
    using namespace PromptEditorStyle;
    const int iconSide = scaled(15);
    const QColor secondary = secondaryText(palette());

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    auto* glass = new QLabel(this);
    glass->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("magnifyingglass.circle.fill"), secondary, iconSide, devicePixelRatioF()));
    glass->setAccessibleName(tr("Search"));
    row->addWidget(glass);

    m_field->setPlaceholderText(tr("Search prompts"));
    m_field->setAccessibleName(tr("Search prompts"));
    m_field->setAccessibleDescription(tr("Shows the prompts whose title or description contains the text"));
    m_field->setFont(PromptEditorStyle::font(15));
    m_field->setFrame(false);
    // The transparent field lets the painted rounded box show through behind the text.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: 1px solid transparent; }"));
    row->addWidget(m_field, 1);

    m_clear->setIcon(SymbolIcons::icon(QStringLiteral("xmark.circle.fill"), secondary, iconSide));
    m_clear->setIconSize(QSize(iconSide, iconSide));
    m_clear->setAutoRaise(true);
    m_clear->setCursor(Qt::PointingHandCursor);
    m_clear->setAccessibleName(tr("Clear search"));
    m_clear->setToolTip(tr("Clear search"));
    m_clear->setFocusPolicy(Qt::StrongFocus);
    m_clear->hide();
    row->addWidget(m_clear);

    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_field->clear();
        // Clearing hides the button that held the focus, so the focus is moved back to the field.
        m_field->setFocus(Qt::OtherFocusReason); // the button goes away with the text
    });
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        emit textChanged(text);
    });
}

QString PromptSearchBar::text() const { return m_field->text(); }

void PromptSearchBar::setText(const QString& text) { m_field->setText(text); }

void PromptSearchBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The half-pixel inset puts the 1 px outline on whole pixels inside the widget instead of half
    // of it being clipped at the edge.
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.fillPath(shape, palette().color(QPalette::Base));
    QColor edge = palette().color(QPalette::Mid);
    // Alpha 90 of 255 keeps the outline faint against the base color.
    edge.setAlpha(90);
    painter.setPen(edge);
    painter.drawPath(shape);
}
