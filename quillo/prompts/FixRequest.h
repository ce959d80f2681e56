#pragma once

#include "SessionTokenSource.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// The seven fix commands; every caller passes fixSpelling, and the command is sent only when the
// instruction is empty.
enum class FixMode : quint8 { fixSpelling = 0, improve, summarize, translate, casual, markdown, bulletPoints };
QString fixModeCommand(FixMode mode);

// One request to "/api/fix": what goes into it, and how its answer is judged.
struct FixRequest {
    QString text; // sent unchanged (not trimmed)
    FixMode mode = FixMode::fixSpelling;
    QString prompt;  // the instruction; empty: the mode's command is sent instead
    QString context; // reply mode: the source window's visible text; otherwise ""
    bool useGpt4 = false;
    // Authorization is sent only when both tokens are non-empty.
    std::optional<TokenPair> session;
    std::optional<QString> deviceId; // "Unknown" when absent; the shell derives it from the machine id
    QString version;                 // "N/A" when empty
    QString buildNumber;             // "N/A" when empty
    QUrl url;
    int timeoutMs = 60000; // the whole fix: what it waited for before sending (a session refresh) and the request
    // When the fix's time started (the key press); unset: when the request is sent.
    std::optional<QDeadlineTimer> deadline;

    QJsonObject body() const;
    QNetworkRequest networkRequest() const;
};

// How one answer ended. Everything but Fixed leaves the user's text alone.
struct FixOutcome {
    enum Kind {
        Fixed,
        TransportError, // no connection, refused, DNS, TLS ...
        TimedOut,
        Unauthorized, // status 401
        HttpStatus,   // any other status than 200
        Redirected,   // a 3xx: never followed, the bearer token stays with our backend
        TooLarge,     // the answer grew past FixRequestCall::maxReplyBytes
        NoData,       // 200 with an empty body
        NotJson,
        BadFormat,  // not an object, or no string under "fixed"
        EmptyFixed, // "fixed" has no visible text: nothing to paste
    };
    Kind kind = TransportError;
    QString fixed;
    int status = 0;
    QString errorText; // for the log only

    bool ok() const { return kind == Fixed; }
    // The line written to the log for this outcome (no user text in it).
    QString logLine() const;
    // The short notice shown to the user when the fix failed.
    QString notice() const;

    // A finished reply whose body was read into `body`.
    static FixOutcome fromReply(QNetworkReply* reply, const QByteArray& body);
    static FixOutcome fromParts(int status, const QByteArray& body);
    static FixOutcome failed(Kind kind, const QString& errorText = {});
};

// True when the text holds something a reader would see: not only blanks, line breaks, invisible
// format characters (zero-width spaces, byte-order marks) or characters that draw nothing (the
// Braille blank, the Hangul fillers).
bool hasVisibleText(const QString& text);

// One fix request on the wire. The time-out bounds the whole request, not the silence between
// bytes (a server that answers a byte at a time must not hold the user's text for minutes); the
// answer is read as it arrives and dropped once it grows past maxReplyBytes; a redirect is never
// followed. finished() comes exactly once, later, unless abort() came first.
class FixRequestCall : public QObject {
    Q_OBJECT
public:
    // Far above any fix of a selection (a capped selection is at most a few hundred KB of JSON).
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

    FixRequestCall(QNetworkAccessManager& network, const FixRequest& request, const QByteArray& body,
        QObject* parent = nullptr);
    ~FixRequestCall() override;

    // Drops the request; finished() is not emitted.
    void abort();

signals:
    void finished(const FixOutcome& outcome);

private:
    void readSome();
    void stop(FixOutcome::Kind why);
    void done();

    QPointer<QNetworkReply> m_reply;
    QTimer m_deadline;
    QByteArray m_body;
    std::optional<FixOutcome::Kind> m_stoppedFor;
    int m_timeoutMs = 0;
};
