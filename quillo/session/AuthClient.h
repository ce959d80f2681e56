#pragma once

#include "AuthSession.h"
#include "SessionStorage.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <functional>

class Clock;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class SecretStore;

// Our client of the auth service's REST endpoints (GoTrue style):
//   POST {auth}/auth/v1/token?grant_type=refresh_token   {"refresh_token": ...}
//   GET  {auth}/auth/v1/user                             Authorization: Bearer <access token>
//   POST {auth}/auth/v1/logout                           Authorization: Bearer <access token>
// Every request carries the "apikey" header, ends by authRequestTimeoutMs as a whole and reads at
// most kMaxAnswerBytes of answer. The session lives in memory and, through
// SessionStorage, in the secret store, so it survives a restart.
//
// All operations answer asynchronously on the thread that owns the client (the GUI thread),
// never inside the call. Refreshes are coalesced: while one is in flight for the session held,
// further callers wait for its answer instead of sending their own (the service rotates refresh
// tokens, so a second request with the same token would be refused).
class AuthClient : public QObject {
    Q_OBJECT
public:
    using SessionCallback = std::function<void(const AuthResult<AuthSession>&)>;
    using UserCallback = std::function<void(const AuthResult<AuthUser>&)>;
    using DoneCallback = std::function<void(const std::optional<AuthError>&)>;

    // The storage key of the session.
    static const QString kSessionKey;
    // No answer of the auth service is read past this (a session is a few kilobytes).
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    AuthClient(const QUrl& authUrl, const QString& apiKey, SecretStore& secrets, const Clock& clock,
        QObject* parent = nullptr);
    ~AuthClient() override;

    // The current session, restored from storage on first use. Fails with NoSession when none
    // is stored. Does not refresh.
    void session(SessionCallback done);
    // Whether the client holds a session now, and whether it is the one with this refresh token
    // (an answer about an older session must not touch a newer one). Valid once loaded.
    bool hasSession() const { return m_session.has_value(); }
    bool holdsSession(const QString& refreshToken) const
    {
        return m_session && m_session->refreshToken == refreshToken;
    }
    // Exchanges the stored session's refresh token for a new session and stores it. Refused
    // (Invalid): the stored session is dropped. Offline or unreadable answer: it is kept.
    void refreshSession(SessionCallback done);
    // Installs a session from a token pair after the service vouched for it: an access token
    // still valid is checked by reading its user; an expired one is replaced by a refresh.
    void setSession(const QString& accessToken, const QString& refreshToken, SessionCallback done);
    // The user an access token belongs to.
    void user(const QString& accessToken, UserCallback done);
    // Ends the session on the service and drops it here. The local session is dropped even
    // when the service cannot be told.
    void signOut(DoneCallback done);

private:
    using JsonCallback = std::function<void(const AuthResult<QJsonObject>&)>;

    void whenLoaded(std::function<void()> next);
    void deliver(std::function<void()> call);
    void adopt(const AuthSession& session);
    void drop();
    void finishRefresh(const QString& usedToken, const AuthResult<AuthSession>& result);

    void postRefresh(const QString& refreshToken, const std::optional<AuthUser>& knownUser, SessionCallback done);
    QNetworkRequest request(const QString& path, const QString& bearer) const;
    void send(const QByteArray& method, const QNetworkRequest& request, const QByteArray& body, bool bodyExpected,
        JsonCallback done);
    AuthResult<QJsonObject> interpret(QNetworkReply* reply, const QByteArray& body, bool bodyExpected) const;
    AuthResult<AuthSession> sessionFrom(const QJsonObject& answer, const std::optional<AuthUser>& knownUser) const;
    static AuthResult<AuthUser> userFrom(const QJsonObject& answer);

    QUrl m_authUrl;
    QString m_apiKey;
    const Clock& m_clock;
    SessionStorage m_storage;
    QNetworkAccessManager* m_network;

    bool m_loaded = false;
    std::optional<AuthSession> m_session;
    QList<std::function<void()>> m_loadWaiters;
    // Callers waiting for the refresh in flight, by the refresh token it was sent with.
    QHash<QString, QList<SessionCallback>> m_refreshWaiters;
};
