/*
 * Runs the picker's search field and routes the picker's keys through it. A delayed call after
 * each show focuses the field and installs this object as event filter on the field and on every
 * focusable widget of the picker; hiding removes those filters. Each watched key press goes to
 * handleKeyDown. It leaves shortcut chords and a button's own press keys alone, and retypes
 * editing keys into the field. Anything else goes to the view model, whose outcome may run an
 * instruction or close the panel. watchKeysIn can be called before or after the first show.
 */
#include "SearchFieldView.h"

#include "PromptListView.h"
#include "SuggestionViewModel.h"
#include "Timings.h"
#include "FocusedButtonKeys.h"
#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>

#include <algorithm>

SearchFieldView::SearchFieldView(SuggestionViewModel* viewModel, bool isReplyMode, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_replyMode(isReplyMode)
    , m_field(new QLineEdit(this))
{
    auto* row = new QHBoxLayout(this);
    // The 25 px left margin clears the magnifying glass that paintEvent draws at x 8, 14 px wide.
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
    // Delayed, so the focus is taken after the window has settled; installKeyMonitor checks
    // visibility because a hide may come first.
    QTimer::singleShot(Timings::current().fieldFocusDelayMs, this, &SearchFieldView::installKeyMonitor);
}

void SearchFieldView::hideEvent(QHideEvent* event)
{
    removeKeyMonitor();
    QWidget::hideEvent(event);
}

void SearchFieldView::installKeyMonitor()
{
    // The focus is taken on every call; the flag below only keeps the filters and m_watched from
    // being added twice.
    if (!isVisible())
        return;
    m_field->setFocus(Qt::OtherFocusReason);
    if (m_monitoring)
        return;
    for (QWidget* widget : watchedWidgets()) {
        widget->installEventFilter(this);
        m_watched << widget;
    }
    m_monitoring = true;
    emit listening();
}

void SearchFieldView::removeKeyMonitor()
{
    if (!m_monitoring)
        return;
    // QPointer skips widgets destroyed since the filters went on.
    for (const QPointer<QWidget>& widget : std::as_const(m_watched)) {
        if (widget)
            widget->removeEventFilter(this);
    }
    m_watched.clear();
    m_monitoring = false;
}

void SearchFieldView::watchKeysIn(QWidget* picker, PromptListView* list)
{
    // Filters move to the new picker only if they were on; before the first show this only stores
    // the picker and list.
    const bool monitoring = m_monitoring;
    removeKeyMonitor();
    m_picker = picker;
    m_list = list;
    if (monitoring)
        installKeyMonitor();
}

// Every widget of the picker that can hold the keyboard (the field alone while no picker is set).
// Keys a focused child leaves go on to its parents; those without the focus policy are left out,
// so each key is looked at once, where the focus is.
QList<QWidget*> SearchFieldView::watchedWidgets() const
{
    QList<QWidget*> widgets{m_field};
    if (!m_picker)
        return widgets;
    QList<QWidget*> candidates = m_picker->findChildren<QWidget*>();
    candidates.prepend(m_picker);
    for (QWidget* widget : std::as_const(candidates)) {
        if (widget != m_field && widget->focusPolicy() != Qt::NoFocus)
            widgets << widget;
    }
    return widgets;
}

bool SearchFieldView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && m_monitoring && watched->isWidgetType()
        && m_watched.contains(static_cast<QWidget*>(watched)))
        return handleKeyDown(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

namespace {

// A key that edits the search text wherever it is pressed: printable text, and Backspace.
bool editsSearch(const QKeyEvent& key)
{
    if (key.key() == Qt::Key_Backspace)
        return true;
    const QString text = key.text();
    // Return's "\r" and Escape's text are not printable, so those keys go to the view model rather
    // than into the field.
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isPrint(); });
}

} // namespace

bool SearchFieldView::handleKeyDown(QWidget* target, QKeyEvent* key)
{
    // Chords with Control, Alt or Meta are passed on untouched, so shortcuts keep working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const bool inField = target == m_field;
    // A focused button keeps the keys that press it.
    if (qobject_cast<QAbstractButton*>(target) && (FocusedButtonKeys::isPress(*key) || key->key() == Qt::Key_Space))
        return false;
    // In reply mode typing elsewhere stays where it is; otherwise the key is resent to the field
    // as a copy, and the original is consumed so the focused widget does not also get it.
    if (!inField && !m_replyMode && editsSearch(*key)) {
        m_field->setFocus(Qt::OtherFocusReason);
        QKeyEvent typed(key->type(), key->key(), key->modifiers(), key->nativeScanCode(), key->nativeVirtualKey(),
            key->nativeModifiers(), key->text(), key->isAutoRepeat(), ushort(key->count()));
        QCoreApplication::sendEvent(m_field, &typed);
        return true;
    }
    // Without a list, a page key moves one row.
    const SuggestionViewModel::KeyPlace place{inField, m_list ? m_list->rowsPerPage() : 1};
    const SuggestionViewModel::KeyOutcome outcome = m_viewModel->handleKey(key->key(), m_replyMode, m_field->text(),
        place);
    if (outcome.instruction)
        emit runInstruction(*outcome.instruction);
    if (outcome.close) {
        // Closed on the next turn, after this handler returned and the fix was started.
        QTimer::singleShot(0, this, &SearchFieldView::closeRequested);
    }
    // Keys the view model does not consume go on to the widget they were pressed in.
    return outcome.consumed;
}

void SearchFieldView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int side = 14;
    // In the 28 px minimum height the 14 px icon sits at y = (28 − 14) / 2 = 7.
    painter.drawPixmap(QPointF(8, (height() - side) / 2.0),
        SymbolIcons::pixmap(QStringLiteral("magnifyingglass"), QColor(142, 142, 147), side, devicePixelRatioF()));
}
