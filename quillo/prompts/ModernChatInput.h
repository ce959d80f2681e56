#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

// The reply-mode message field with its round send button. Return and the button send; the owner
// decides where the focus goes then. It takes the focus shortly after it shows.
class ModernChatInput : public QWidget {
    Q_OBJECT
public:
    explicit ModernChatInput(QWidget* parent = nullptr);
    QString text() const;
    void setText(const QString& text);
    QLineEdit* lineEdit() const { return m_field; }
    QToolButton* sendButton() const { return m_send; }

signals:
    void textChanged(const QString& text);
    void submitted();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QLineEdit* m_field;
    QToolButton* m_send;
    QWidget* m_box;
};
