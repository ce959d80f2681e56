#pragma once

#include <QString>
#include <functional>
#include <optional>

struct TokenPair {
    QString accessToken;
    QString refreshToken;
};

// The user's current session, as a request to the backend authorises with it. Implemented by
// AccountSession; the text-fix road uses it through this.
class SessionTokenSource {
public:
    using ValidSessionCallback = std::function<void(const std::optional<TokenPair>&)>;

    virtual ~SessionTokenSource() = default;

    // The current session's token pair, refreshed first when it has expired; nothing when there is
    // no usable session. done is never called inside the call.
    virtual void validSession(ValidSessionCallback done) = 0;
};
