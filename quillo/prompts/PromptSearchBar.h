#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The search field at the top of the prompt editor's list: a magnifying glass, the field and, while
// there is text, a button that clears it. Its only effect is the text it holds.
class PromptSearchBar : public QWidget {
    Q_OBJECT
public:
    explicit PromptSearchBar(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* field() const { return m_field; }
    QToolButton* clearButton() const { return m_clear; }

signals:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
    QToolButton* m_clear;
};
