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

signals:
    // The user changed the text; carries the whole text.
    void textDidChange(const QString& text);
    // The editor's copy button was clicked; carries the text as edited.
    void copyText(const QString& text);
};
