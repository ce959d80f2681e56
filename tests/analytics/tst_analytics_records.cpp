// The event record, its timestamps, the property sanitiser, the configuration and gzip bodies.
#include "AnalyticsTestSupport.h"
#include "AnalyticsConfig.h"
#include "AnalyticsDates.h"
#include "AnalyticsEvent.h"
#include "AnalyticsSanitizer.h"
#include "Gzip.h"

#include <QJsonArray>
#include <QPoint>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QUrl>
#include <cmath>

using namespace analytics;

// Tests for free functions and value types only; nothing here needs a server process or shared
// state, so there is no init or cleanup.
class TestAnalyticsRecords : public QObject {
    Q_OBJECT

private slots:
    void timestampIsUtcWithMilliseconds_data();
    void timestampIsUtcWithMilliseconds();
    void parseTimestamp_data();
    void parseTimestamp();
    void eventRoundTrip();
    void fromJsonReadsLegacyAndRejectsBadRecords_data();
    void fromJsonReadsLegacyAndRejectsBadRecords();
    void sanitizeConvertsOrDrops();
    void sanitizeEmptyAndAllBad();
    void nonFiniteNumbersWriteAsNull();
    void configDefaults();
    void configHostText_data();
    void configHostText();
    void dataModeFromRaw();
    void gzipDecompressesWithGzipTool_data();
    void gzipDecompressesWithGzipTool();
    void gzipInvalidLevelIsStreamError();
    void gunzipConcatenatedMembers();
};

// Rows pair a time in some zone with the text formatTimestamp must give: always converted to UTC,
// with exactly three millisecond digits and a trailing Z.
void TestAnalyticsRecords::timestampIsUtcWithMilliseconds_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QString>("text");
    const QDateTime utc(QDate(2024, 3, 5), QTime(7, 8, 9, 123), Qt::UTC);
    QTest::newRow("utc") << utc << "2024-03-05T07:08:09.123Z";
    // The same instant seen in another zone formats identically, because only the instant counts.
    QTest::newRow("berlin") << utc.toTimeZone(QTimeZone("Europe/Berlin")) << "2024-03-05T07:08:09.123Z";
    // At +05:00, 01:00:00.005 local is 20:00:00.005 UTC on the previous day, so the date changes
    // as well as the hour.
    QTest::newRow("offset crossing midnight")
        << QDateTime(QDate(2024, 3, 5), QTime(1, 0, 0, 5), QTimeZone(5 * 3600)) << "2024-03-04T20:00:00.005Z";
    // Years below 1000 are padded to four digits, giving 0999.
    QTest::newRow("year with leading zeros")
        << QDateTime(QDate(999, 1, 2), QTime(3, 4, 5), Qt::UTC) << "0999-01-02T03:04:05.000Z";
}

void TestAnalyticsRecords::timestampIsUtcWithMilliseconds()
{
    QFETCH(QDateTime, time);
    QFETCH(QString, text);
    QCOMPARE(formatTimestamp(time), text);
}

// parseTimestamp accepts only the exact form formatTimestamp writes; missing milliseconds, an
// offset instead of Z, a space instead of T, an out-of-range month, a non-ASCII digit or empty
// text is each rejected.
void TestAnalyticsRecords::parseTimestamp_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::newRow("canonical") << "2024-03-05T07:08:09.123Z" << true;
    QTest::newRow("no milliseconds") << "2024-03-05T07:08:09Z" << false;
    QTest::newRow("offset") << "2024-03-05T07:08:09.123+01:00" << false;
    QTest::newRow("space separator") << "2024-03-05 07:08:09.123Z" << false;
    QTest::newRow("month 13") << "2024-13-05T07:08:09.123Z" << false;
    QTest::newRow("non-ASCII digit") << QStringLiteral("2024-03-05T07:08:0٩.123Z") << false;
    QTest::newRow("empty") << "" << false;
}

void TestAnalyticsRecords::parseTimestamp()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    const std::optional<QDateTime> parsed = analytics::parseTimestamp(text);
    QCOMPARE(parsed.has_value(), valid);
    // For accepted text, formatting the parsed value must give back the input exactly, so parsing
    // and formatting undo each other on the canonical form.
    if (valid)
        QCOMPARE(formatTimestamp(*parsed), text);
}

// toJSON writes exactly five keys, the uuid as upper-case text without braces and the timestamp in
// canonical form; fromJSON restores every field, nested properties included.
void TestAnalyticsRecords::eventRoundTrip()
{
    const QDateTime time(QDate(2024, 3, 5), QTime(7, 8, 9, 123), Qt::UTC);
    const QUuid uuid = QUuid::createUuid();
    const AnalyticsEvent event(QStringLiteral("Trigger fix"), QStringLiteral("user-1"),
        QJsonObject{{"n", 3}, {"nested", QJsonObject{{"a", QJsonArray{1, "x"}}}}}, time, uuid);
    const QJsonObject json = event.toJSON();
    // QJsonObject keeps its keys sorted, so this checks the exact set of keys, not the order they
    // were inserted in.
    QCOMPARE(json.keys(), (QStringList{"distinct_id", "event", "properties", "timestamp", "uuid"}));
    QCOMPARE(json.value("uuid").toString(), uuid.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(json.value("timestamp").toString(), QStringLiteral("2024-03-05T07:08:09.123Z"));

    const std::optional<AnalyticsEvent> back = AnalyticsEvent::fromJSON(json);
    QVERIFY(back);
    QCOMPARE(back->event, event.event);
    QCOMPARE(back->distinctId, event.distinctId);
    QCOMPARE(back->properties, event.properties);
    QCOMPARE(back->timestamp, time);
    QCOMPARE(back->uuid, uuid);
}

// Columns: the record, whether fromJSON accepts it, the uuid expected, whether the timestamp falls
// back to the current time, and the properties expected.
void TestAnalyticsRecords::fromJsonReadsLegacyAndRejectsBadRecords_data()
{
    QTest::addColumn<QJsonObject>("record");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("uuid");     // expected uuid text; "new" for a fresh one
    QTest::addColumn<bool>("currentTime"); // the timestamp falls back to now
    QTest::addColumn<QJsonObject>("properties");

    const QString id = QStringLiteral("0F8FAD5B-D9CB-469F-A165-70867728950E");
    const QJsonObject base{{"event", "e"}, {"distinct_id", "d"}, {"timestamp", "2024-03-05T07:08:09.123Z"}};
    QJsonObject withMessageId = base;
    // A lower-case message_id is accepted in place of uuid and comes back upper-case.
    withMessageId.insert("message_id", id.toLower());
    QTest::newRow("message_id stands for uuid") << withMessageId << true << id << false << QJsonObject();
    QTest::newRow("no id gets a new one") << base << true << "new" << false << QJsonObject();
    QJsonObject badUuid = base;
    // A braced uuid is not canonical, so it is replaced by a fresh one instead of the record being
    // rejected.
    badUuid.insert("uuid", "{" + id + "}");
    QTest::newRow("non-canonical uuid gets a new one") << badUuid << true << "new" << false << QJsonObject();

    // Old layout: no top-level distinct_id but one inside properties, and a top-level $set that
    // fromJSON moves into properties beside it.
    const QJsonObject legacy{{"event", "e"}, {"timestamp", "2024-03-05T07:08:09.123Z"}, {"uuid", id},
        {"properties", QJsonObject{{"distinct_id", "inner"}}}, {"$set", QJsonObject{{"name", "n"}}}};
    QTest::newRow("top-level $set and inner distinct id")
        << legacy << true << id << false << QJsonObject{{"distinct_id", "inner"}, {"$set", QJsonObject{{"name", "n"}}}};

    // Without milliseconds the timestamp fails parseTimestamp, so the event is still accepted but
    // its time becomes the current time.
    QJsonObject noMillis = base;
    noMillis.insert("timestamp", "2024-03-05T07:08:09Z");
    noMillis.insert("uuid", id);
    QTest::newRow("timestamp without milliseconds") << noMillis << true << id << true << QJsonObject();

    // The event name and distinct id are required: a missing or non-string event, or no distinct
    // id anywhere, rejects the whole record.
    QJsonObject noEvent = base;
    noEvent.remove("event");
    QTest::newRow("no event") << noEvent << false << "" << false << QJsonObject();
    QJsonObject numberEvent = base;
    numberEvent.insert("event", 5);
    QTest::newRow("event is a number") << numberEvent << false << "" << false << QJsonObject();
    QJsonObject noDistinct = base;
    noDistinct.remove("distinct_id");
    QTest::newRow("no distinct id") << noDistinct << false << "" << false << QJsonObject();
    QTest::newRow("empty") << QJsonObject() << false << "" << false << QJsonObject();
}

void TestAnalyticsRecords::fromJsonReadsLegacyAndRejectsBadRecords()
{
    QFETCH(QJsonObject, record);
    QFETCH(bool, accepted);
    QFETCH(QString, uuid);
    QFETCH(bool, currentTime);
    QFETCH(QJsonObject, properties);

    // Taken before the call so that a fallback timestamp can be checked to be no earlier than this
    // moment, less one millisecond.
    const QDateTime before = QDateTime::currentDateTimeUtc();
    const std::optional<AnalyticsEvent> event = AnalyticsEvent::fromJSON(record);
    QCOMPARE(event.has_value(), accepted);
    if (!accepted)
        return;
    if (uuid == QLatin1String("new"))
        QVERIFY(!event->uuid.isNull());
    else
        QCOMPARE(uuidText(event->uuid), uuid);
    if (currentTime)
        QVERIFY(event->timestamp >= before.addMSecs(-1));
    else
        QCOMPARE(formatTimestamp(event->timestamp), QStringLiteral("2024-03-05T07:08:09.123Z"));
    QCOMPARE(event->properties, properties);
}

// Top-level URL values become their encoded text, dates become second-precision text with Z (the
// 999 ms are cut), and lists of JSON-compatible values pass through; every value that cannot be
// converted is dropped with one log line.
void TestAnalyticsRecords::sanitizeConvertsOrDrops()
{
    AnalyticsLogCapture log;
    const QDateTime time(QDate(2024, 3, 5), QTime(7, 8, 9, 999), Qt::UTC);
    const QVariantMap input{{"url", QUrl("https://example.com/a b?q=1")}, {"time", time}, {"number", 3},
        {"object", QVariant::fromValue(QPoint(1, 2))},
        {"list", QVariantList{1, "a", QVariant(), QVariantMap{{"k", true}}}}, {"listWithTime", QVariantList{1, time}}};
    const std::optional<QJsonObject> out = sanitizeProperties(input);
    QVERIFY(out);
    QCOMPARE(out->value("url").toString(), QStringLiteral("https://example.com/a%20b?q=1"));
    QCOMPARE(out->value("time").toString(), QStringLiteral("2024-03-05T07:08:09Z"));
    QCOMPARE(out->value("number").toInt(), 3);
    // A null QVariant inside a list becomes JSON null, and a nested map becomes an object.
    QCOMPARE(out->value("list").toArray(), (QJsonArray{1, "a", QJsonValue::Null, QJsonObject{{"k", true}}}));
    QVERIFY(!out->contains("object"));
    QVERIFY(!out->contains("listWithTime")); // only top-level values are converted
    QCOMPARE(log.count("property: object isn't serializable, dropping the item"), 1);
    QCOMPARE(log.count("property: listWithTime isn't serializable, dropping the item"), 1);
}

// An empty map gives none, but a map whose values are all dropped gives an empty object, so the
// two cases stay distinguishable.
void TestAnalyticsRecords::sanitizeEmptyAndAllBad()
{
    QVERIFY(!sanitizeProperties({}).has_value());
    const std::optional<QJsonObject> allBad = sanitizeProperties({{"p", QVariant::fromValue(QPoint())}});
    QVERIFY(allBad);
    QVERIFY(allBad->isEmpty());
}

void TestAnalyticsRecords::nonFiniteNumbersWriteAsNull()
{
    // They pass the number test; writing them must neither crash nor produce invalid JSON.
    const std::optional<QJsonObject> out = sanitizeProperties({{"nan", std::nan("")}, {"inf", INFINITY}});
    QVERIFY(out);
    // The compact text is parsed back; any error here would mean the non-finite numbers were
    // written as invalid JSON.
    const QByteArray text = QJsonDocument(*out).toJson(QJsonDocument::Compact);
    QJsonParseError error;
    QJsonDocument::fromJson(text, &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
}

// Fixes what a configuration given only a key gets: the default host, a valid URL, the batch and
// queue limits, a 30 second flush interval, data mode 2, the four capture and flag switches on and
// the debug, opt-out and testing switches off.
void TestAnalyticsRecords::configDefaults()
{
    const AnalyticsConfig config(QStringLiteral("key"));
    QCOMPARE(config.apiKey(), QStringLiteral("key"));
    QCOMPARE(config.host(), AnalyticsConfig::defaultHost());
    QVERIFY(config.host().isValid());
    QCOMPARE(config.flushAt, 20);
    QCOMPARE(config.maxQueueSize, 1000);
    QCOMPARE(config.maxBatchSize, 50);
    QCOMPARE(config.flushIntervalSeconds, 30.0);
    QCOMPARE(config.dataMode, 2);
    QVERIFY(config.sendFeatureFlagEvent && config.preloadFeatureFlags && config.captureApplicationLifecycleEvents
        && config.captureScreenViews);
    QVERIFY(!config.debug && !config.optOut && !config.disableReachabilityForTesting
        && !config.disableQueueTimerForTesting);
}

// Host text is used only when it parses as a URL without blanks; a blank in the host or the path
// makes the configuration fall back to defaultHost instead of failing.
void TestAnalyticsRecords::configHostText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("used");
    QTest::newRow("https host") << "https://analytics.example.com" << true;
    QTest::newRow("with path") << "http://127.0.0.1:9000/ingest/" << true;
    QTest::newRow("blank in host") << "https://exa mple.com" << false;
    QTest::newRow("blank in path") << "https://example.com/a b" << false;
}

void TestAnalyticsRecords::configHostText()
{
    QFETCH(QString, text);
    QFETCH(bool, used);
    const AnalyticsConfig config(QStringLiteral("key"), text);
    QCOMPARE(config.host(), used ? QUrl(text) : AnalyticsConfig::defaultHost());
}

// dataModeFromRaw maps raw integers to the enum; 3 and -1 give none.
void TestAnalyticsRecords::dataModeFromRaw()
{
    QCOMPARE(AnalyticsConfig::dataModeFromRaw(0), AnalyticsConfig::AnalyticsDataMode::wifi);
    QCOMPARE(AnalyticsConfig::dataModeFromRaw(2), AnalyticsConfig::AnalyticsDataMode::any);
    QVERIFY(!AnalyticsConfig::dataModeFromRaw(3));
    QVERIFY(!AnalyticsConfig::dataModeFromRaw(-1));
}

// Three inputs take deflate down different paths: a short body, 200000 random bytes, and a long
// repeated string that compresses well.
void TestAnalyticsRecords::gzipDecompressesWithGzipTool_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::newRow("small JSON") << QByteArray(R"({"api_key":"k","batch":[],"sent_at":"x"})");
    QByteArray noise(200000, Qt::Uninitialized);
    // A fixed seed makes the random input the same on every run, so a failure can be reproduced.
    QRandomGenerator generator(42);
    // fillRange writes 50000 32-bit words, exactly covering the 200000 bytes.
    generator.fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    // Incompressible: the output needs many 16 KiB steps and several deflate calls.
    QTest::newRow("large incompressible") << noise;
    QTest::newRow("large repetitive") << QByteArray("{\"event\":\"Trigger fix\"},").repeated(20000);
}

// Checks gzipped output against the system gzip tool and against gunzipped, so gzip has to be on
// the PATH.
void TestAnalyticsRecords::gzipDecompressesWithGzipTool()
{
    QFETCH(QByteArray, input);
    GzipError error;
    const std::optional<QByteArray> compressed = gzipped(input, {CompressionLevel::defaultCompression}, 31, &error);
    QVERIFY2(compressed, qPrintable(error.message));
    QVERIFY(isGzipped(*compressed));

    QProcess gzip;
    // gzip -d -c decompresses standard input to standard output, so its output has to equal the
    // input byte for byte.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-d"), QStringLiteral("-c")});
    QVERIFY(gzip.waitForStarted());
    gzip.write(*compressed);
    // Closing the write channel ends gzip's input; without it gzip waits for more data and
    // waitForFinished times out.
    gzip.closeWriteChannel();
    QVERIFY(gzip.waitForFinished());
    QCOMPARE(gzip.exitCode(), 0);
    QCOMPARE(gzip.readAllStandardOutput(), input);
    QCOMPARE(gunzipped(*compressed).value_or(QByteArray()), input);
}

void TestAnalyticsRecords::gzipInvalidLevelIsStreamError()
{
    // The "x" default makes a none result fail the comparison, so this proves empty input gives an
    // empty array rather than none.
    QCOMPARE(gzipped(QByteArray()).value_or("x"), QByteArray()); // empty in, empty out, no header
    GzipError error;
    // zlib accepts levels only up to 9, so 12 fails with a stream error and a non-empty message.
    QVERIFY(!gzipped("data", {12}, 31, &error));
    QCOMPARE(error.kind, GzipError::Kind::stream);
    QVERIFY(!error.message.isEmpty());
    // A single byte is not enough for isGzipped to accept.
    QVERIFY(!isGzipped("\x1f"));
}

void TestAnalyticsRecords::gunzipConcatenatedMembers()
{
    // Two gzip members back to back decompress to their joined contents.
    const QByteArray joined = *gzipped("first ") + *gzipped("second");
    QCOMPARE(gunzipped(joined).value_or(QByteArray()), QByteArray("first second"));
    GzipError error;
    QVERIFY(!gunzipped(joined.left(joined.size() - 4), 31, &error)); // truncated trailer
}

QTEST_GUILESS_MAIN(TestAnalyticsRecords)
#include "tst_analytics_records.moc"
