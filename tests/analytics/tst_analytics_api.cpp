// The HTTP interface against the stand-in service: URLs, headers, gzip bodies, answers.
#include "AnalyticsTestSupport.h"
#include "AnalyticsApi.h"
#include "AnalyticsDates.h"
#include "StandinProcess.h"

#include <QJsonArray>
#include <QTest>

using namespace analytics;

namespace {

// The completion sets done. status is empty when no HTTP status came back.
struct BatchResult {
    bool done = false;
    std::optional<int> status;
    std::optional<QString> error;
};

struct DecideResult {
    bool done = false;
    std::optional<QJsonObject> answer;
    std::optional<QString> error;
};

// Each event gets the current time and a fresh UUID, so two events with the same name still
// differ.
AnalyticsEvent sampleEvent(const QString& name)
{
    return AnalyticsEvent(name, QStringLiteral("user-1"), QJsonObject{{"k", "v"}}, QDateTime::currentDateTimeUtc(),
        QUuid::createUuid());
}

} // namespace

// Every test runs against the service process that m_standin starts once in initTestCase and that
// init resets before each test.
class TestAnalyticsApi : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void urls_data();
    void urls();
    void batchSendsGzipJsonWithHeaders();
    void batchAnswers_data();
    void batchAnswers();
    void unusableHostAnswersAtOnce();
    void decideRequestShape();
    void decideAnswers_data();
    void decideAnswers();

private:
    BatchResult sendBatch(AnalyticsApi& api, const QList<AnalyticsEvent>& events);
    DecideResult sendDecide(AnalyticsApi& api);
    // Only the rows whose request gets no (whole) answer wait for the time-out.
    AnalyticsConfig config(bool expectSilence = false) const
    {
        AnalyticsConfig config(QStringLiteral("qlo_test"), m_standin.url().toString());
        // Rows expected to get no whole answer use 0.5 s so they fail fast; the others get 30 s,
        // so a slow machine does not hit the time-out.
        config.requestTimeoutSeconds = expectSilence ? 0.5 : 30.0;
        return config;
    }
    static bool silent(const QJsonObject& answer)
    {
        return answer.value("hang").toBool() || answer.contains("chunkMs");
    }

    StandinProcess m_standin;
};

void TestAnalyticsApi::initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

void TestAnalyticsApi::init() { QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"reset", true}})); }

BatchResult TestAnalyticsApi::sendBatch(AnalyticsApi& api, const QList<AnalyticsEvent>& events)
{
    // The result lives on the heap and is shared with the completion. A completion that runs after
    // this function has returned, for example after the wait timed out, still writes to live
    // memory.
    auto result = std::make_shared<BatchResult>();
    api.batch(events, [result](std::optional<int> status, std::optional<QString> error) {
        result->done = true;
        result->status = status;
        result->error = error;
    });
    // QTRY_VERIFY_WITH_TIMEOUT returns from its enclosing function on failure, and that function
    // must return void. Wrapping it in a void lambda lets this helper return a value; the test
    // still fails when the 10 s wait runs out.
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result->done, 10000); }();
    return *result;
}

DecideResult TestAnalyticsApi::sendDecide(AnalyticsApi& api)
{
    auto result = std::make_shared<DecideResult>();
    api.decide(QStringLiteral("user-1"), QStringLiteral("ANON"), {{"company", "acme"}},
        [result](std::optional<QJsonObject> answer, std::optional<QString> error) {
        result->done = true;
        result->answer = answer;
        result->error = error;
    });
    [&] { QTRY_VERIFY_WITH_TIMEOUT(result->done, 10000); }();
    return *result;
}

void TestAnalyticsApi::urls_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("batch");
    QTest::addColumn<QString>("decide");
    // The rows show the rule: a host path is kept for batch only when it ends in a slash
    // ("/ingest/" gives "/ingest/batch", "/ingest" gives "/batch"), while decide always sits at
    // the root with ?v=3.
    QTest::newRow("no path") << "https://a.example:8443"
                             << "https://a.example:8443/batch"
                             << "https://a.example:8443/decide?v=3";
    QTest::newRow("path without slash") << "https://a.example/ingest"
                                        << "https://a.example/batch"
                                        << "https://a.example/decide?v=3";
    QTest::newRow("path with slash") << "http://127.0.0.1:9/ingest/"
                                     << "http://127.0.0.1:9/ingest/batch"
                                     << "http://127.0.0.1:9/decide?v=3";
}

void TestAnalyticsApi::urls()
{
    QFETCH(QString, host);
    QFETCH(QString, batch);
    QFETCH(QString, decide);
    QCOMPARE(AnalyticsApi::batchUrl(QUrl(host)).toString(), batch);
    QCOMPARE(AnalyticsApi::decideUrl(QUrl(host)).toString(), decide);
}

void TestAnalyticsApi::batchSendsGzipJsonWithHeaders()
{
    AnalyticsApi api(config());
    const QList<AnalyticsEvent> events{sampleEvent("one"), sampleEvent("two")};
    const BatchResult result = sendBatch(api, events);
    QCOMPARE(result.status, 200);

    // The service records each batch it received, together with its headers and its inflated body.
    const QJsonArray batches = m_standin.state(QStringLiteral("analytics")).value("batches").toArray();
    QCOMPARE(batches.size(), 1);
    const QJsonObject received = batches[0].toObject();
    QVERIFY(received.value("gzip").toBool()); // starts with 1f 8b and inflates
    QCOMPARE(received.value("headers").toObject(),
        (QJsonObject{{"content-type", "application/json; charset=utf-8"}, {"user-agent", "quillo-analytics/1.0.0"},
            {"accept-encoding", "gzip"}, {"content-encoding", "gzip"}}));
    const QJsonObject body = received.value("body").toObject();
    // QJsonObject::keys() returns the keys sorted, so this checks for exactly these three keys and
    // no others.
    QCOMPARE(body.keys(), (QStringList{"api_key", "batch", "sent_at"}));
    QCOMPARE(body.value("api_key").toString(), QStringLiteral("qlo_test"));
    // The events must appear in the order they were passed, each as its own toJSON().
    QCOMPARE(body.value("batch").toArray(), (QJsonArray{events[0].toJSON(), events[1].toJSON()}));
    QVERIFY(parseTimestamp(body.value("sent_at").toString()));
}

void TestAnalyticsApi::batchAnswers_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<int>("status"); // -1: no status
    QTest::addColumn<QString>("logLine");
    QTest::addColumn<QString>("serviceWords"); // of the answer, never logged

    // A status of -1 means the completion got no HTTP status; batchAnswers then expects an error.
    QTest::newRow("200") << QJsonObject{{"status", 200}} << 200 << ""
                         << "";
    QTest::newRow("500 with JSON map") << QJsonObject{{"status", 500},
        {"json", QJsonObject{{"error", "no quota left for ada@example.com"}}}}
                                       << 500 << "[Analytics] Error sending events to the analytics service (HTTP 500)"
                                       << "ada@example.com";
    QTest::newRow("500 with HTML") << QJsonObject{{"status", 500}, {"body", "<html>oops, ada@example.com</html>"},
        {"contentType", "text/html"}}
                                   << 500 << "[Analytics] Error sending events to the analytics service (HTTP 500)"
                                   << "ada@example.com";
    QTest::newRow("429 with JSON array") << QJsonObject{{"status", 429}, {"json", QJsonArray{"ada@example.com"}}} << 429
                                         << "[Analytics] Error sending events to the analytics service (HTTP 429)"
                                         << "ada@example.com";
    // batchAnswers also checks that no request reached "/elsewhere".
    QTest::newRow("redirect is not followed") << QJsonObject{{"status", 301}, {"location", "/elsewhere"}} << 301
                                              << "[Analytics] Error sending events to the analytics service (HTTP 301)"
                                              << "";
    QTest::newRow("no answer") << QJsonObject{{"hang", true}} << -1 << ""
                               << "";
    QTest::newRow("connection dropped") << QJsonObject{{"drop", true}} << -1 << ""
                                        << "";
    // A byte at a time, each well within the time-out: the whole answer is not.
    QTest::newRow("answer a byte at a time")
        << QJsonObject{{"body", QString(200, 'x')}, {"chunkBytes", 1}, {"chunkMs", 20}} << -1 << ""
        << "";
}

void TestAnalyticsApi::batchAnswers()
{
    QFETCH(QJsonObject, answer);
    QFETCH(int, status);
    QFETCH(QString, logLine);
    QFETCH(QString, serviceWords);
    // Every request of the row gets this answer: the network layer resends a request once when a
    // kept-alive connection closes without an answer.
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"batchDefault", answer}}));
    // The capture is created before the request so every log line it produces is recorded. Its
    // destructor switches debug logging off again.
    AnalyticsLogCapture log;
    AnalyticsApi api(config(silent(answer)));
    const BatchResult result = sendBatch(api, {sampleEvent("e")});
    QCOMPARE(result.status.value_or(-1), status);
    // An error is expected exactly when there is no status; an HTTP error status alone gives no
    // error value.
    QCOMPARE(result.error.has_value(), status == -1);
    if (!logLine.isEmpty())
        QVERIFY2(log.count(logLine) == 1, qPrintable(log.lines().join('\n')));
    if (!serviceWords.isEmpty())
        QVERIFY2(log.count(serviceWords) == 0, qPrintable(log.lines().join('\n')));
    for (const QJsonValue& request : m_standin.requests())
        QVERIFY(request.toObject().value("path").toString() != QLatin1String("/elsewhere"));
}

void TestAnalyticsApi::unusableHostAnswersAtOnce()
{
    // Texts that parse as URLs but name no HTTP host: the completions run before the call returns.
    for (const QString& host :
        {QStringLiteral("relative"), QStringLiteral("ftp://x.example"), QStringLiteral("mailto:a@b")}) {
        AnalyticsApi api(AnalyticsConfig(QStringLiteral("k"), host));
        bool batchDone = false;
        // batchDone turns true only when both status and error are empty, and only if the
        // completion ran before batch returned.
        api.batch({sampleEvent("e")},
            [&](std::optional<int> status, std::optional<QString> error) { batchDone = !status && !error; });
        QVERIFY2(batchDone, qPrintable(host));
        bool decideDone = false;
        api.decide({}, {}, {},
            [&](std::optional<QJsonObject> answer, std::optional<QString> error) { decideDone = !answer && !error; });
        QVERIFY2(decideDone, qPrintable(host));
    }
}

void TestAnalyticsApi::decideRequestShape()
{
    AnalyticsApi api(config());
    const DecideResult result = sendDecide(api);
    QVERIFY(result.answer);
    // The service records each decide request it received, with its query, headers and parsed
    // body.
    const QJsonArray requests = m_standin.state(QStringLiteral("analytics")).value("decide").toArray();
    QCOMPARE(requests.size(), 1);
    const QJsonObject request = requests[0].toObject();
    QCOMPARE(request.value("query").toString(), QStringLiteral("v=3"));
    // The body goes plain; the network layer may still offer to accept compressed answers.
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("content-type").toString(), QStringLiteral("application/json; charset=utf-8"));
    QCOMPARE(headers.value("user-agent").toString(), QStringLiteral("quillo-analytics/1.0.0"));
    // The absence of content-encoding shows that the decide body was sent uncompressed.
    QVERIFY(!headers.contains("content-encoding"));
    QCOMPARE(request.value("body").toObject(),
        (QJsonObject{{"api_key", "qlo_test"}, {"distinct_id", "user-1"}, {"$anon_distinct_id", "ANON"},
            {"$groups", QJsonObject{{"company", "acme"}}}}));
}

void TestAnalyticsApi::decideAnswers_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<bool>("hasAnswer");
    QTest::addColumn<QString>("errorStart"); // "" no error, "*" any error

    QTest::newRow("map") << QJsonObject{{"json", QJsonObject{{"featureFlags", QJsonObject{}}}}} << true << "";
    // An array or a scalar parses as JSON but is not an object: neither an answer nor an error
    // comes back.
    QTest::newRow("array") << QJsonObject{{"json", QJsonArray{1, 2}}} << false << "";
    QTest::newRow("scalar") << QJsonObject{{"body", "42"}} << false << "";
    QTest::newRow("garbage") << QJsonObject{{"body", "<html>"}} << false << "*";
    QTest::newRow("401") << QJsonObject{{"status", 401}, {"json", QJsonObject{}}} << false
                         << "/decide returned a non 2xx status: 401 (";
    QTest::newRow("no answer") << QJsonObject{{"hang", true}} << false << "*";
    QTest::newRow("answer a byte at a time")
        << QJsonObject{{"json", QJsonObject{{"featureFlags", QJsonObject{{"f", QString(200, 'x')}}}}},
               {"chunkBytes", 1}, {"chunkMs", 20}}
        << false << "no whole answer within 0.5 s";
    // 8e6 filler bytes without a declared length go past the 4194304-byte bound, so the read must
    // stop with this error.
    QTest::newRow("answer over the bound") << QJsonObject{{"body", "{\"featureFlags\": \""}, {"fillerBytes", 8e6},
        {"chunkBytes", 256 * 1024}, {"declareLength", false}}
                                           << false << "answer over 4194304 bytes";
}

void TestAnalyticsApi::decideAnswers()
{
    QFETCH(QJsonObject, answer);
    QFETCH(bool, hasAnswer);
    QFETCH(QString, errorStart);
    QVERIFY(m_standin.control(QStringLiteral("analytics"), {{"decideDefault", answer}}));
    AnalyticsApi api(config(silent(answer)));
    const DecideResult result = sendDecide(api);
    QCOMPARE(result.answer.has_value(), hasAnswer);
    QCOMPARE(result.error.has_value(), !errorStart.isEmpty());
    // A size above 1 skips both "" and "*": "*" accepts any error text, and only longer values are
    // matched as a prefix.
    if (errorStart.size() > 1) {
        QVERIFY2(result.error->startsWith(errorStart), qPrintable(*result.error));
        if (errorStart.startsWith(QLatin1String("/decide")))
            QVERIFY(result.error->endsWith(QLatin1Char(')')));
    }
}

// Runs the tests under a QCoreApplication, whose event loop lets the QTRY waits deliver network
// replies.
QTEST_GUILESS_MAIN(TestAnalyticsApi)
#include "tst_analytics_api.moc"
