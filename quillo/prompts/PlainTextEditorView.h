#pragma once

#include "TextEditorView.h"

class CopyButton;
class QPlainTextEdit;

// The editor drawn with plain widgets: used when the web editor helper is not available.
class PlainTextEditorView : public TextEditorView {
    Q_OBJECT
public:
    explicit PlainTextEditorView(QWidget* parent = nullptr);
    QString text() const override;
    void setText(const QString& text) override;
    QPlainTextEdit* editor() const { return m_editor; }

private:
    QPlainTextEdit* m_editor;
    QString m_lastValue;
};
