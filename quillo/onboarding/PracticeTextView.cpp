/*
 * Gives the practice pages a plain text box that reports text edits and selection changes as
 * signals, each one sent only when it differs from the last value reported. Pages set the whole
 * text, select or replace ranges, and ask for focus. Text set through setText suppresses selection
 * tracking and leaves no selection. A replacement leaves the inserted text selected. A focus
 * request is remembered and applied again each time the box is shown.
 */
#include "PracticeTextView.h"

#include "Logging.h"
#include "ViewKit.h"

#include <QLoggingCategory>
#include <QTextBlock>
#include <QTextCursor>

PracticeTextView::PracticeTextView(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setAccessibleName(QStringLiteral("Practice text"));
    setFont(ViewKit::systemFont(24));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setUndoRedoEnabled(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDocumentMargin(12);
    // Clear background, white type; the page draws the rounded frame.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; color: white; border: 1px solid "
                                 "transparent; border-radius: 8px; selection-background-color: #3a78d6; }"));
    // Comparing against m_lastText keeps a textChanged that leaves the plain text unchanged from
    // sending textEdited again.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        const QString now = toPlainText();
        if (now == m_lastText)
            return;
        m_lastText = now;
        emit textEdited(now);
    });
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &PracticeTextView::onCursorMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, &PracticeTextView::onCursorMoved);
}

void PracticeTextView::setText(const QString& text)
{
    if (text == toPlainText())
        return;
    // New text has no selection until the user makes one.
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
    if (m_selectedRange) {
        m_selectedRange.reset();
        emit selectedRangeChanged(m_selectedRange);
    }
}

void PracticeTextView::onCursorMoved()
{
    if (m_settingText)
        return;
    const QTextCursor cursor = textCursor();
    // The range is a start and a length: a selection from 3 to 8 gives {3, 5}, and a bare caret
    // gives length 0.
    const PracticeRange range{cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    if (m_selectedRange == range)
        return;
    m_selectedRange = range;
    if (range.length > 0) // positions only: the text is the user's
        qCDebug(lcPractice) << "Selection changed - Range: {" << range.location << "," << range.length << "}";
    emit selectedRangeChanged(m_selectedRange);
}

void PracticeTextView::select(const PracticeRange& range)
{
    QTextCursor cursor = textCursor();
    cursor.setPosition(range.location);
    cursor.setPosition(range.location + range.length, QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

QString PracticeTextView::textIn(const PracticeRange& range) const
{
    return toPlainText().mid(range.location, range.length);
}

void PracticeTextView::replaceRange(const PracticeRange& range, const QString& text)
{
    QTextCursor cursor(document());
    // characterCount includes the final paragraph separator, so count - 1 is the last valid
    // position. For "abc" (count 4), a range {2, 10} is clipped to end at 3.
    const int end = qMin(range.location + range.length, document()->characterCount() - 1);
    // The start is clamped to the end as well, so a range past the text becomes an insertion at
    // its end.
    cursor.setPosition(qMin(range.location, end));
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.insertText(text);
    // After insertText the cursor sits after the new text; stepping back by its length lets the
    // box select what was written.
    const int start = cursor.position() - int(text.size());
    cursor.setPosition(start);
    cursor.setPosition(start + int(text.size()), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

void PracticeTextView::setFocusRequested(bool requested)
{
    m_focusRequested = requested;
    applyFocusRequest();
}

void PracticeTextView::applyFocusRequest()
{
    // In a window that is not active yet, the focus goes here when it becomes active.
    if (m_focusRequested && isVisible())
        setFocus(Qt::OtherFocusReason);
}

QRect PracticeTextView::selectionGlobalRect() const
{
    QTextCursor start = textCursor();
    QTextCursor end = start;
    start.setPosition(textCursor().selectionStart());
    end.setPosition(textCursor().selectionEnd());
    const QRect a = cursorRect(start);
    const QRect b = cursorRect(end);
    QRect rect = a.united(b);
    // Spans from the first line's top to the last line's bottom.
    if (a.top() != b.top()) // several lines: the whole width of the box
        rect = QRect(0, a.top(), viewport()->width(), b.bottom() - a.top());
    // cursorRect gives viewport coordinates, so the corner is mapped to the screen through the
    // viewport.
    return QRect(viewport()->mapToGlobal(rect.topLeft()), rect.size());
}

void PracticeTextView::showEvent(QShowEvent* event)
{
    // The base class handles the event first; then a focus request made while the box was hidden
    // is applied.
    QPlainTextEdit::showEvent(event);
    applyFocusRequest();
}
