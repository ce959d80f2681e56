/*
 * Configures a QPlainTextEdit for a prompt's instruction: wrapped, without a frame, on the window
 * colour. textChanged is turned into textEdited only for changes the user makes; setText raises
 * m_settingText around its own setPlainText, so the handler stays silent.
 */
#include "PromptDescriptionEditor.h"

#include "PromptEditorStyle.h"

PromptDescriptionEditor::PromptDescriptionEditor(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setFont(PromptEditorStyle::font(16));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere); // a long unbroken line wraps too
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setTabChangesFocus(true);
    setFrameShape(QFrame::NoFrame);
    document()->setDocumentMargin(12);
    setBackgroundRole(QPalette::Window);
    setStyleSheet(QStringLiteral("PromptDescriptionEditor { background: palette(window); border: 1px solid transparent;"
                                 " border-radius: 8px; }"));
    // textChanged is emitted synchronously inside setPlainText, while m_settingText is still true,
    // and that is what keeps textEdited silent for setText.
    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_settingText)
            emit textEdited(toPlainText());
    });
}

void PromptDescriptionEditor::setText(const QString& text)
{
    // Identical text returns early, because setPlainText would clear the selection and move the
    // caret.
    if (text == toPlainText())
        return;
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}
