#pragma once

#include <QWidget>
#include <functional>

class LoadingView;
class QStackedLayout;
class TextEditorView;
class WindowSystem;

// The reply preview: the spinner while the reply is generated, then the editable reply. The
// editor is made at once (so the web editor's helper starts while the user types); when the web
// editor is not available the plain one takes its place.
class GeneratedTextPreview : public QWidget {
    Q_OBJECT
public:
    using EditorFactory = std::function<TextEditorView*(QWidget* parent)>;
    // The web editor when its helper is installed, otherwise the plain one. `windows` moves the
    // keyboard into and out of the web editor's window (may be null).
    static EditorFactory defaultEditorFactory(WindowSystem* windows);

    explicit GeneratedTextPreview(const EditorFactory& makeEditor, QWidget* parent = nullptr);

    bool isLoading() const { return m_loading; }
    void setLoading(bool loading);
    // A failure: the spinner gives way to the message.
    void setFailure(const QString& message);

    QString text() const;
    void setText(const QString& text);
    TextEditorView* editor() const { return m_editor; }
    // Gives the editor the keyboard (once it is on screen, for an editor that shows late).
    void focusEditor();
    LoadingView* loadingView() const { return m_loadingView; }

signals:
    void textDidChange(const QString& text);
    void copyText(const QString& text);
    void escapePressed();

private:
    void useEditor(TextEditorView* editor);

    QStackedLayout* m_stack;
    LoadingView* m_loadingView;
    TextEditorView* m_editor = nullptr;
    bool m_loading = true;
};
