#pragma once

#include <QPlainTextEdit>

// The multi-line plain-text editor of a prompt's instruction: lines wrap at its width (it never
// scrolls sideways), pasted rich text arrives as plain text, and Tab moves on to the next control.
class PromptDescriptionEditor : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PromptDescriptionEditor(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Replaces the contents; the same text again leaves the caret and the selection where they are.
    void setText(const QString& text);

signals:
    // The user changed the text (typing, pasting, deleting); not sent for setText().
    void textEdited(const QString& text);

private:
    bool m_settingText = false;
};
