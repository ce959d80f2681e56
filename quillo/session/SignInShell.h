#pragma once

#include <QString>
#include <functional>

// What the sign-in flow needs from the application's windows. Implemented by the controller.
class SignInShell {
public:
    virtual ~SignInShell() = default;
    // Asks the user whether to sign in as `email` (a link Quillo did not ask for). The answer
    // comes later, once; never inside the call.
    virtual void confirmSignIn(const QString& email, std::function<void(bool accepted)> answer) = 0;
    // The session is installed: the success window opens and the onboarding closes.
    virtual void signInSucceeded() = 0;
    // A short message for the user.
    virtual void showSignInNotice(const QString& message) = 0;
};
