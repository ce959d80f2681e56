#include "SearchFieldView.h"

#include "SuggestionViewModel.h"
#include "Timings.h"
#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

SearchFieldView::SearchFieldView(SuggestionViewModel* viewModel, bool isReplyMode, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_replyMode(isReplyMode)
    , m_field(new QLineEdit(this))
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(25, 0, 8, 0);
    m_field->setPlaceholderText(QStringLiteral("Start typing"));
    m_field->setFrame(false);
    m_field->setFont(ViewKit::systemFont(14));
    m_field->setAttribute(Qt::WA_MacShowFocusRect, false);
    QPalette palette = m_field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Highlight, ViewKit::accentBlue());
    m_field->setPalette(palette);
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: 1px solid transparent; }"));
    m_field->setAccessibleName(QStringLiteral("Start typing to search prompts or type an instruction"));
    m_field->setAccessibleDescription(QStringLiteral("Up and Down choose a prompt, Return runs it, Escape closes"));
    row->addWidget(m_field);
    setMinimumHeight(28);
    connect(m_field, &QLineEdit::textChanged, this, &SearchFieldView::searchTextChanged);
}

QString SearchFieldView::searchText() const { return m_field->text(); }

void SearchFieldView::setSearchText(const QString& text) { m_field->setText(text); }

void SearchFieldView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(Timings::current().fieldFocusDelayMs, this, &SearchFieldView::installKeyMonitor);
}

void SearchFieldView::hideEvent(QHideEvent* event)
{
    removeKeyMonitor();
    QWidget::hideEvent(event);
}

void SearchFieldView::installKeyMonitor()
{
    if (!isVisible())
        return;
    m_field->setFocus(Qt::OtherFocusReason);
    if (!m_monitoring) {
        m_field->installEventFilter(this);
        m_monitoring = true;
    }
}

void SearchFieldView::removeKeyMonitor()
{
    if (!m_monitoring)
        return;
    m_field->removeEventFilter(this);
    m_monitoring = false;
}

void SearchFieldView::shareKeysWith(QWidget* other)
{
    m_sharing = other;
    other->installEventFilter(this);
}

bool SearchFieldView::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == m_field || (watched == m_sharing && m_sharing)) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        return handleKeyDown(key->key());
    }
    return QWidget::eventFilter(watched, event);
}

bool SearchFieldView::handleKeyDown(int key)
{
    const SuggestionViewModel::KeyOutcome outcome = m_viewModel->handleKey(key, m_replyMode, m_field->text());
    if (outcome.instruction)
        emit runInstruction(*outcome.instruction);
    if (outcome.close) {
        // Closed on the next turn, after this handler returned and the fix was started.
        QTimer::singleShot(0, this, &SearchFieldView::closeRequested);
    }
    return outcome.consumed;
}

void SearchFieldView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int side = 14;
    painter.drawPixmap(QPointF(8, (height() - side) / 2.0),
        SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), QColor(142, 142, 147), side, devicePixelRatioF()));
}
