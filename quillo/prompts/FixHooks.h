#pragma once

#include <QPoint>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

// The ring that follows the pointer while a fix runs. The widget implementation follows the
// pointer itself once shown.
class LoadingRing {
public:
    virtual ~LoadingRing() = default;
    virtual void show(const QPoint& globalCenter) = 0;
    virtual void stop() = 0; // safe when none is shown
};

// Where a fix reply goes back to: the window the text came from, recorded by the caller before
// any Quillo panel took the focus.
struct PasteTarget {
    // True while the user is still where the text came from (the source window, or a Quillo panel
    // opened over it, is active). False once the user moved to another window.
    std::function<bool()> userStillThere;
    // Activates the source window and reports whether it really is the active window now.
    std::function<void(std::function<void(bool active)>)> activateSource;
    // Replaces `selection` (the text that was sent off for fixing) in the (active) source window;
    // reports whether the paste was sent.
    std::function<void(const QString& text, const QString& selection, std::function<void(bool pasted)>)> paste;
};

// The session manager's asynchronous look-up: (access token, refresh token) or nothing.
using SessionTokens = std::optional<std::pair<QString, QString>>;
using SessionProvider = std::function<void(std::function<void(SessionTokens)>)>;
