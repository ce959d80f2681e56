/*
 * Stacks a loading view and one text editor, showing the loading view while m_loading is set and
 * the editor otherwise. The editor comes from the factory. A web editor whose helper fails is
 * replaced in place by a plain editor that keeps its text, the shown page and the focus. Signals
 * of the current editor are forwarded as this widget's own.
 */
#include "GeneratedTextPreview.h"

#include "PickerViews.h"
#include "PlainTextEditorView.h"
#include "WebViewWrapper.h"

#include <QApplication>
#include <QStackedLayout>

GeneratedTextPreview::EditorFactory GeneratedTextPreview::defaultEditorFactory(WindowSystem* windows)
{
    return [windows](QWidget* parent) -> TextEditorView* {
        // Checked each time the factory runs: with no helper path, the plain editor is made.
        if (!WebViewWrapper::helperPath().isEmpty())
            return new WebViewWrapper(QColor(36, 36, 40), windows, parent);
        return new PlainTextEditorView(parent);
    };
}

GeneratedTextPreview::GeneratedTextPreview(const EditorFactory& makeEditor, QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedLayout(this))
    , m_loadingView(new LoadingView(this))
{
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_stack->addWidget(m_loadingView);
    // A null factory falls back to the plain editor.
    useEditor(makeEditor ? makeEditor(this) : new PlainTextEditorView(this));
    m_stack->setCurrentWidget(m_loadingView);
}

void GeneratedTextPreview::useEditor(TextEditorView* editor)
{
    // The old editor's text is carried over, so a fallback keeps what is shown; on the first call
    // it is empty.
    const QString text = m_editor ? m_editor->text() : QString();
    if (m_editor) {
        m_stack->removeWidget(m_editor);
        // Uses deleteLater because the swap runs inside the old editor's own helperFailed signal.
        m_editor->deleteLater();
    }
    m_editor = editor;
    m_stack->addWidget(editor);
    editor->setText(text);
    connect(editor, &TextEditorView::textDidChange, this, &GeneratedTextPreview::textDidChange);
    connect(editor, &TextEditorView::copyText, this, &GeneratedTextPreview::copyText);
    connect(editor, &TextEditorView::escapePressed, this, &GeneratedTextPreview::escapePressed);
    if (auto* web = qobject_cast<WebViewWrapper*>(editor)) {
        connect(web, &WebViewWrapper::helperFailed, this, [this] {
            // Page and focus are read before the swap, while m_editor is still the failed editor.
            const bool showing = m_stack->currentWidget() == m_editor;
            const bool focused = m_editor->isAncestorOf(QApplication::focusWidget());
            useEditor(new PlainTextEditorView(this));
            if (showing)
                m_stack->setCurrentWidget(m_editor);
            if (focused)
                focusEditor();
        });
    }
    // While loading or failed, the loading view stays in front; setLoading(false) shows the editor
    // later.
    if (!m_loading)
        m_stack->setCurrentWidget(editor);
}

void GeneratedTextPreview::setLoading(bool loading)
{
    m_loading = loading;
    // Clears any message left by an earlier setFailure.
    if (loading)
        m_loadingView->setMessage({});
    // The stack sizes only the page it shows: the editor takes its place before it shows, not
    // a moment after.
    if (!loading)
        m_editor->setGeometry(rect()); // the stack has no margins
    m_stack->setCurrentWidget(loading ? static_cast<QWidget*>(m_loadingView) : m_editor);
}

void GeneratedTextPreview::setFailure(const QString& message)
{
    // m_loading stays true so that a fallback editor does not cover the message.
    m_loading = true;
    m_loadingView->setMessage(message);
    m_stack->setCurrentWidget(m_loadingView);
}

void GeneratedTextPreview::focusEditor() { m_editor->focusEditor(); }

QString GeneratedTextPreview::text() const { return m_editor->text(); }

void GeneratedTextPreview::setText(const QString& text) { m_editor->setText(text); }
