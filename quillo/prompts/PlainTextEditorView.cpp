/*
 * Gives the reply editor a fallback built on a plain QPlainTextEdit that fills the whole view,
 * styled for the dark picker. The view sends textDidChange only when the plain text differs from
 * the last value it knows about. Text set through setText counts as known and sends nothing, so
 * only the user's edits reach listeners.
 */
#include "PlainTextEditorView.h"

#include "ViewKit.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

PlainTextEditorView::PlainTextEditorView(QWidget* parent)
    : TextEditorView(parent)
    , m_editor(new QPlainTextEdit(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_editor);
    m_editor->setFrameShape(QFrame::NoFrame);
    m_editor->setAccessibleName(QStringLiteral("Reply text"));
    // Tab moves the focus instead of inserting a tab character, so a reply cannot contain a typed
    // tab.
    m_editor->setTabChangesFocus(true); // Tab leads on to the copy button, as everywhere in the picker
    // Focusing the view focuses the editor inside it.
    setFocusProxy(m_editor);
    m_editor->setFont(ViewKit::systemFont(13));
    m_editor->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: rgba(255, 255, 255, 10); border: 2px solid transparent; border-radius: 8px;"
        " color: white; selection-background-color: rgba(10, 132, 255, 77); }"
        "QScrollBar:vertical { background: transparent; width: 6px; margin: 4px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 60); border-radius: 3px; min-height: 20px; }"
        "QScrollBar::add-line, QScrollBar::sub-line, QScrollBar::add-page, QScrollBar::sub-page { height: 0; background: none; }"));
    m_editor->document()->setDocumentMargin(10);
    m_editor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // the wheel and the keys still scroll
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    connect(m_editor, &QPlainTextEdit::textChanged, this, [this] {
        const QString value = m_editor->toPlainText();
        // textChanged can fire without a change to the plain text. Comparing with m_lastValue
        // keeps textDidChange to real changes.
        if (value == m_lastValue)
            return;
        m_lastValue = value;
        emit textDidChange(value);
    });
}

QString PlainTextEditorView::text() const { return m_editor->toPlainText(); }

void PlainTextEditorView::setText(const QString& text)
{
    // Setting the same text returns early and leaves the caret and the scroll position alone,
    // because setPlainText would reset them.
    if (text == m_editor->toPlainText())
        return;
    m_lastValue = text; // a value set from outside is not an edit
    m_editor->setPlainText(text);
}
