#pragma once

#include <QWidget>

// An editable text with a copy button of its own, as the reply preview shows it.
class TextEditorView : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual QString text() const = 0;
    // Shows the text; when it equals what is shown nothing changes (the caret stays).
    virtual void setText(const QString& text) = 0;
    // Gives the text the keyboard focus, now or as soon as the editor is on screen.
    virtual void focusEditor() { setFocus(Qt::OtherFocusReason); }

signals:
    // The user changed the text; carries the whole text.
    void textDidChange(const QString& text);
    // The editor's copy button was clicked; carries the text as edited.
    void copyText(const QString& text);
    // Escape was pressed where the owner's own key handling cannot see it (another process).
    void escapePressed();
};
