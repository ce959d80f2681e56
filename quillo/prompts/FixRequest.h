#pragma once

#include "SessionTokenSource.h"

#include <QByteArray>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QString>
#include <optional>

class QNetworkReply;

// The seven fix commands; every caller passes fixSpelling, and the command is sent only when the
// instruction is empty.
enum class FixMode : quint8 { fixSpelling = 0, improve, summarize, translate, casual, markdown, bulletPoints };
QString fixModeCommand(FixMode mode);

// One request to "/api/fix": what goes into it, and how its answer is judged.
struct FixRequest {
    QString text;      // sent unchanged (not trimmed)
    FixMode mode = FixMode::fixSpelling;
    QString prompt;    // the instruction; empty: the mode's command is sent instead
    QString context;   // reply mode: the source window's visible text; otherwise ""
    bool useGpt4 = false;
    // Authorization is sent only when both tokens are non-empty.
    std::optional<TokenPair> session;
    std::optional<QString> deviceId; // "Unknown" when absent; the shell derives it from the machine id
    QString version;     // "N/A" when empty
    QString buildNumber; // "N/A" when empty
    QUrl url;
    int timeoutMs = 60000;

    QJsonObject body() const;
    QNetworkRequest networkRequest() const;
};

// How one answer ended. Everything but Fixed leaves the user's text alone.
struct FixOutcome {
    enum Kind {
        Fixed,
        TransportError, // no connection, refused, DNS, TLS ...
        TimedOut,
        Unauthorized,   // status 401
        HttpStatus,     // any other status than 200
        NoData,         // 200 with an empty body
        NotJson,
        BadFormat,      // not an object, or no string under "fixed"
        EmptyFixed,     // "fixed" is an empty string: nothing to paste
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

    static FixOutcome fromReply(QNetworkReply* reply);
    static FixOutcome fromParts(int status, const QByteArray& body);
};
