#pragma once

#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// Asks before a sign-in link Quillo did not ask for is installed: it names the account the link
// would sign in to. The answer is given once: "Sign In", or no (Cancel, Escape, closing the window).
class SignInConfirmDialog : public QWidget {
    Q_OBJECT
public:
    SignInConfirmDialog(const QString& email, std::function<void(bool accepted)> onAnswer, QWidget* parent = nullptr);
    ~SignInConfirmDialog() override;

    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* cancelButton() const { return m_cancel; }
    QLabel* emailLabel() const { return m_email; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void answer(bool accepted);

    std::function<void(bool)> m_answer;
    QLabel* m_email = nullptr;
    QPushButton* m_signIn = nullptr;
    QPushButton* m_cancel = nullptr;
};
