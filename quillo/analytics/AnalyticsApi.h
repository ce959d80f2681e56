#pragma once

#include "AnalyticsConfig.h"
#include "AnalyticsEvent.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class AnalyticsWorker;
class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// The analytics client's only contact with the analytics service: the gzip-compressed batch
// upload and the "/decide" feature-flag request. No state besides the configuration, no retries
// (those belong to the delivery queue). Redirects are never followed; the caller sees the 3xx.
// Each request ends by the configured time-out as a whole (not only after a silence), and no
// more than kMaxAnswerBytes of an answer is read.
//
// Requests go through a network manager made on first use on the calling thread; every call
// must come from that thread (the client's worker thread). Completions run there too, exactly
// once; when the request cannot even be built they run at once, before the call returns.
// Once no request is in flight the connection is closed: a kept-alive connection would wake the
// process again minutes later to expire it, and uploads come seconds apart at the most.
class AnalyticsApi {
public:
    // Status absent: no HTTP answer (transport error, time-out, or the request was never sent).
    using BatchCompletion = std::function<void(std::optional<int> status, std::optional<QString> error)>;
    using DecideCompletion = std::function<void(std::optional<QJsonObject> answer, std::optional<QString> error)>;

    // No answer is read past this: a flag answer is kilobytes, a batch answer a few bytes.
    static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;

    // `home` (optional) parents the network manager, so it is destroyed with it on its thread.
    explicit AnalyticsApi(const AnalyticsConfig& config, QObject* home = nullptr);
    // Requests on the worker's thread, each holding the worker until its completion has run: a
    // request in flight at close still delivers.
    AnalyticsApi(const AnalyticsConfig& config, AnalyticsWorker& worker);
    ~AnalyticsApi();

    // Headers of every request: "Content-Type" and "User-Agent".
    static QList<QPair<QByteArray, QByteArray>> sessionConfig();
    // "batch" resolved against the host; "/decide?v=3" on the host's scheme and authority.
    static QUrl batchUrl(const QUrl& host);
    static QUrl decideUrl(const QUrl& host);
    // {"api_key", "batch": [events], "sent_at"} as compact JSON (before compression).
    QByteArray batchBody(const QList<AnalyticsEvent>& events) const;

    void batch(const QList<AnalyticsEvent>& events, BatchCompletion completion);
    void decide(const QString& distinctId, const QString& anonymousId, const QMap<QString, QString>& groups,
        DecideCompletion completion);

private:
    QNetworkAccessManager* network();
    // The completion, made to hold the worker until it has run.
    template <typename Completion>
    Completion holding(Completion completion);
    QNetworkReply* post(const QNetworkRequest& request, const QByteArray& body);

    AnalyticsConfig m_config;
    QObject* m_home;
    AnalyticsWorker* m_worker = nullptr;
    QPointer<QNetworkAccessManager> m_network;
    std::unique_ptr<QNetworkAccessManager> m_ownedNetwork;
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};
