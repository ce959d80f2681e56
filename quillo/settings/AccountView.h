#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class AccountSession;

// The account box of the settings window. Signed in: a card with the account's e-mail address,
// "Manage" (the web application's page) and "Sign Out". Signed out: one "Sign In" button that
// opens the web application's sign-in page; the session comes back through the deep link, so each
// showing of either state asks the manager to read the session again.
class AccountView : public QWidget {
    Q_OBJECT
public:
    explicit AccountView(AccountSession& manager, QWidget* parent = nullptr);

    QWidget* signedInCard() const { return m_card; }
    QPushButton* signInButton() const { return m_signIn; }
    QPushButton* manageButton() const { return m_manage; }
    QPushButton* signOutButton() const { return m_signOut; }
    QLabel* emailLabel() const { return m_email; }
    // Says that a sign-out could not reach the account service; hidden otherwise.
    QLabel* signOutNotice() const { return m_signOutNotice; }

    // The web application's pages the buttons open.
    static QUrl managePage();
    static QUrl signInPage();
    // The sign-in page for one sign-in Quillo asks for: the page hands `state` back in the link.
    static QUrl signInPage(const QString& state);

    // Keeps `window` above the others, in place (never undone). The signed-in card does it to its
    // own window once that window has the keyboard, and to no other.
    static void floatWindow(QWidget* window);

private:
    void showState();
    void refreshSession();
    void signOut();
    void signIn();

    AccountSession& m_manager;
    QWidget* m_card = nullptr;
    QLabel* m_email = nullptr;
    QPushButton* m_manage = nullptr;
    QPushButton* m_signOut = nullptr;
    QPushButton* m_signIn = nullptr;
    QLabel* m_signOutNotice = nullptr;
};
