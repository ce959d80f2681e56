// Key-value storage, identity and the file-backed event queue (with the legacy migration).
#include "AnalyticsTestSupport.h"
#include "AnalyticsFileBackedQueue.h"
#include "AnalyticsSessionManager.h"
#include "AnalyticsStorage.h"
#include "SmallFileSystem.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Made before main, while the process has one thread.
const SmallFileSystem smallDisk(128 * 1024);

// Matches a canonical UUID in upper case with hyphens and no braces, the form anonymous ids are
// checked against.
const QRegularExpression kUpperUuid(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));

} // namespace

// Each test gets its own temporary folder from init, used as the data directory of config();
// storage, sessions and queues are built inside each test.
class TestAnalyticsStorage : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderIsPrivateAndInsideDataDirectory();
    void anonymousIdCreatedOnceAndRecreatedWhenDeleted();
    void jsonWrappingAndUnwrapping_data();
    void jsonWrappingAndUnwrapping();
    void badFilesReadAsNoneAndStayUntouched_data();
    void badFilesReadAsNoneAndStayUntouched();
    void writesAreAtomicAndSeenByEveryReader();
    void readsGoToTheFileEveryTime();
    void unwritableFolderIsLoggedNotFatal();
    void fullDiskKeepsStoredValuesAndEvents();
    void resetEmptiesFolder();

    void queuePeekPopInOrder();
    void queueSkipsVanishedAndUnreadableFiles();
    void queueSkipsOddFiles_data();
    void queueSkipsOddFiles();
    void queueRefusesOversizedEvent();
    void droppedEventIsToldOnceWithoutTheDebugSwitch();
    void queueRemoveByNameAndTrim();
    void queuePopBeyondEnd();
    void queueListsEarlierRunByNumericName();
    void queueNamesUniqueWithinOneInstant();
    void legacyMigration_data();
    void legacyMigration();

private:
    AnalyticsConfig config() const
    {
        AnalyticsConfig config(QStringLiteral("key"));
        config.dataDirectory = m_dir->path();
        return config;
    }
    // The queue tests use a folder directly under the temporary folder, not the path storage gives
    // for the queue key.
    QString queueFolder() const { return m_dir->filePath(QStringLiteral("queue")); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestAnalyticsStorage::init() { m_dir = std::make_unique<QTemporaryDir>(); }

void TestAnalyticsStorage::cleanup() { m_dir.reset(); }

// Storage creates the missing data directory levels and its own analytics folder below them, each
// with owner read, write and execute and without group read or other read and execute.
void TestAnalyticsStorage::folderIsPrivateAndInsideDataDirectory()
{
    AnalyticsConfig nested = config();
    nested.dataDirectory = m_dir->filePath(QStringLiteral("app/data"));
    const AnalyticsStorage storage(nested);
    QCOMPARE(storage.appFolderPath(), m_dir->filePath(QStringLiteral("app/data/analytics")));
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    for (const QString& folder :
        {storage.appFolderPath(), nested.dataDirectory, m_dir->filePath(QStringLiteral("app"))}) {
        const QFileDevice::Permissions permissions = QFileInfo(folder).permissions();
        QVERIFY2((permissions & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)) == 0,
            qPrintable(folder));
        QCOMPARE(permissions & owner, owner);
    }
    // The queue key maps to analytics.queueFolder inside the app folder; raw values are full file
    // names, so "analytics.queue.plist" maps to the old queue key while a bare "queue" maps to
    // nothing.
    QCOMPARE(storage.url(StorageKey::queue), storage.appFolderPath() + QStringLiteral("/analytics.queueFolder"));
    QCOMPARE(storageKeyFromRawValue(QStringLiteral("analytics.queue.plist")), StorageKey::oldQeueue);
    QVERIFY(!storageKeyFromRawValue(QStringLiteral("queue")));
}

// The anonymous id is made on first request, written under its key as a wrapped object, and read
// back by later sessions and storages; after reset the next request makes a different one.
void TestAnalyticsStorage::anonymousIdCreatedOnceAndRecreatedWhenDeleted()
{
    auto storage = std::make_shared<AnalyticsStorage>(config());
    AnalyticsSessionManager session(storage);
    QVERIFY(!storage->getString(StorageKey::distinctId));

    const QString first = session.getAnonymousId();
    QVERIFY2(kUpperUuid.match(first).hasMatch(), qPrintable(first));
    QCOMPARE(readJsonObject(storage->url(StorageKey::anonymousId)), (QJsonObject{{"analytics.anonymousId", first}}));
    // A second call reads the stored id instead of making another.
    QCOMPARE(session.getAnonymousId(), first);
    // With no distinct id stored, getDistinctId falls back to the anonymous id.
    QCOMPARE(session.getDistinctId(), first);

    // A later launch reads the same id from disk.
    auto relaunched = std::make_shared<AnalyticsStorage>(config());
    QCOMPARE(AnalyticsSessionManager(relaunched).getAnonymousId(), first);

    // Deleting the file (reset) gives a new one.
    relaunched->reset();
    const QString second = AnalyticsSessionManager(relaunched).getAnonymousId();
    QVERIFY(kUpperUuid.match(second).hasMatch());
    QVERIFY(second != first);
}

// Columns: a key cast to int for the data column, a value, and the exact file bytes; bools and
// strings are wrapped in an object named after the key, while objects and arrays are written as
// they are.
void TestAnalyticsStorage::jsonWrappingAndUnwrapping_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("bool is wrapped") << int(StorageKey::optOut) << QJsonValue(true)
                                     << QByteArray(R"({"analytics.optOut":true})");
    QTest::newRow("string is wrapped") << int(StorageKey::distinctId) << QJsonValue("u1")
                                       << QByteArray(R"({"analytics.distinctId":"u1"})");
    QTest::newRow("map is stored as it is") << int(StorageKey::groups) << QJsonValue(QJsonObject{{"company", "acme"}})
                                            << QByteArray(R"({"company":"acme"})");
    QTest::newRow("array is stored as it is")
        << int(StorageKey::registerProperties) << QJsonValue(QJsonArray{1, 2}) << QByteArray("[1,2]");
}

void TestAnalyticsStorage::jsonWrappingAndUnwrapping()
{
    QFETCH(int, key);
    QFETCH(QJsonValue, value);
    QFETCH(QByteArray, file);
    AnalyticsStorage storage(config());
    storage.setJson(StorageKey(key), value);
    QCOMPARE(readFile(storage.url(StorageKey(key))), file);
    // A fresh object reads the file, not a cache.
    const AnalyticsStorage reader(config());
    // The check follows the value's type: bools and strings through their typed getters, objects
    // and arrays through getJson, compared with the value rebuilt from the file bytes.
    if (value.isBool())
        QCOMPARE(reader.getBool(StorageKey(key)), value.toBool());
    else if (value.isString())
        QCOMPARE(reader.getString(StorageKey(key)), value.toString());
    else
        QCOMPARE(reader.getJson(StorageKey(key)),
            QJsonDocument::fromJson(file).isArray() ? QJsonValue(QJsonDocument::fromJson(file).array())
                                                    : QJsonValue(QJsonDocument::fromJson(file).object()));
}

// Columns: contents under the distinctId key that must read as none, and whether reading logs a
// serialise error; a number under the right key reads as none silently, while text that is not a
// JSON object is logged.
void TestAnalyticsStorage::badFilesReadAsNoneAndStayUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("logged");
    QTest::newRow("not JSON") << QByteArray("{\"analytics.distinctId\": \"trunc") << true;
    QTest::newRow("bare true") << QByteArray("true") << true;
    QTest::newRow("number under the key") << QByteArray(R"({"analytics.distinctId": 5})") << false;
    QTest::newRow("empty file") << QByteArray() << true;
}

void TestAnalyticsStorage::badFilesReadAsNoneAndStayUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, logged);
    AnalyticsLogCapture log;
    const AnalyticsStorage storage(config());
    const QString path = storage.url(StorageKey::distinctId);
    // Written after the storage object was made, so the read has to find it on disk.
    QVERIFY(writeFile(path, content));
    QVERIFY(!storage.getString(StorageKey::distinctId));
    QCOMPARE(log.count(QStringLiteral("Failed to serialize key 'distinctId' error: ")), logged ? 1 : 0);
    // Every read goes to the file, and says so again.
    QVERIFY(!storage.getBool(StorageKey::distinctId));
    QCOMPARE(log.count(QStringLiteral("Failed to serialize key 'distinctId' error: ")), logged ? 2 : 0);
    // Reading never repairs or deletes the bad file; its bytes stay exactly as they were written.
    QCOMPARE(readFile(path), content);
}

// A value set through storage is seen at once by a session sharing it; setData with nullopt
// deletes the file, after which the key reads as none.
void TestAnalyticsStorage::writesAreAtomicAndSeenByEveryReader()
{
    auto storage = std::make_shared<AnalyticsStorage>(config());
    AnalyticsSessionManager session(storage);
    storage->setJson(StorageKey::distinctId, QStringLiteral("u2"));
    QCOMPARE(session.getDistinctId(), QStringLiteral("u2"));
    storage->setData(StorageKey::distinctId, std::nullopt);
    QVERIFY(!QFile::exists(storage->url(StorageKey::distinctId)));
    QVERIFY(!storage->getString(StorageKey::distinctId));
    // No temporary files are left next to the keys.
    QCOMPARE(filesIn(storage->appFolderPath()), QStringList());
}

// No value is cached: removing the distinct id file brings back the anonymous id, removing the
// anonymous id file makes the session create and store a new one, and a file written by hand is
// read as it is.
void TestAnalyticsStorage::readsGoToTheFileEveryTime()
{
    auto storage = std::make_shared<AnalyticsStorage>(config());
    AnalyticsSessionManager session(storage);
    const QString anonymous = session.getAnonymousId();
    storage->setJson(StorageKey::distinctId, QStringLiteral("user-1"));
    QCOMPARE(session.getDistinctId(), QStringLiteral("user-1"));

    // Files removed or written from outside (another process, a user) are noticed at once.
    QVERIFY(QFile::remove(storage->url(StorageKey::distinctId)));
    // With its file gone, the distinct id falls back to the anonymous id, which is still on disk.
    QCOMPARE(session.getDistinctId(), anonymous);
    QVERIFY(QFile::remove(storage->url(StorageKey::anonymousId)));
    const QString renewed = session.getAnonymousId();
    QVERIFY(kUpperUuid.match(renewed).hasMatch());
    QVERIFY(renewed != anonymous);
    QCOMPARE(session.getAnonymousId(), renewed);
    QVERIFY(writeFile(storage->url(StorageKey::optOut), R"({"analytics.optOut":true})"));
    QCOMPARE(storage->getBool(StorageKey::optOut), true);
}

// The data directory is a plain file, so creating the folder fails and is logged once; each later
// write fails and is logged too, while getAnonymousId still returns an id and the queue refuses
// its event.
void TestAnalyticsStorage::unwritableFolderIsLoggedNotFatal()
{
    AnalyticsLogCapture log;
    // A regular file where a folder should be: nothing can be created below it, whoever runs the test.
    QVERIFY(writeFile(m_dir->filePath(QStringLiteral("blocked")), "x"));
    AnalyticsConfig blocked = config();
    blocked.dataDirectory = m_dir->filePath(QStringLiteral("blocked"));
    auto storage = std::make_shared<AnalyticsStorage>(blocked);
    QCOMPARE(log.count(QStringLiteral("Error creating storage directory: ")), 1);
    storage->setJson(StorageKey::groups, QJsonObject{{"a", "b"}});
    QCOMPARE(log.count(QStringLiteral("Failed to write data for key 'groups' error: ")), 1);
    // Nothing is kept in memory: what could not be written reads as none.
    QVERIFY(!storage->getJson(StorageKey::groups));
    // Even when nothing can be stored, getAnonymousId returns a non-empty id.
    QVERIFY(!AnalyticsSessionManager(storage).getAnonymousId().isEmpty());

    // The queue folder lies below the blocked path, so the first write fails, add returns false
    // and depth stays 0.
    AnalyticsFileBackedQueue queue(storage->url(StorageKey::queue));
    QVERIFY(!queue.add("{}"));
    QCOMPARE(queue.depth(), 0);
    QCOMPARE(log.count(QStringLiteral("Could not write file ")), 1);
}

// A full disk: a stored value stays as it was, a queued event stays queued, nothing half-written
// is left behind.
void TestAnalyticsStorage::fullDiskKeepsStoredValuesAndEvents()
{
    // Skipped where no small file system could be made before main; whyNot gives the reason.
    if (smallDisk.path().isEmpty())
        QSKIP(qPrintable(QStringLiteral("no small file system to fill: ") + smallDisk.whyNot()));
    // Cleared before the test and, through the scope guard, after it, because the file system is
    // shared by the whole run and fill leaves it full.
    smallDisk.clear();
    const auto cleared = qScopeGuard([] { smallDisk.clear(); });
    AnalyticsConfig small = config();
    small.dataDirectory = smallDisk.path();
    AnalyticsStorage storage(small);
    // The 3000-character values fit before the disk is filled; the 9000-character ones written
    // after fill do not.
    const QJsonObject groups{{"company", QString(3000, QLatin1Char('c'))}};
    storage.setJson(StorageKey::groups, groups);
    AnalyticsFileBackedQueue queue(storage.url(StorageKey::queue));
    QVERIFY(queue.add(QByteArray(3000, 'e')));
    // The exact bytes are kept to prove that the failed write below leaves the old file intact
    // rather than truncating it.
    const QByteArray before = readFile(storage.url(StorageKey::groups));

    QVERIFY(smallDisk.fill());
    AnalyticsLogCapture log;
    storage.setJson(StorageKey::groups, QJsonObject{{"company", QString(9000, QLatin1Char('n'))}});
    QCOMPARE(log.count(QStringLiteral("Failed to write data for key 'groups' error: ")), 1);
    QVERIFY(!queue.add(QByteArray(9000, 'f')));
    // The old file is unchanged and still reads as the first groups value, and the queue still
    // holds only its first event.
    QCOMPARE(readFile(storage.url(StorageKey::groups)), before);
    QCOMPARE(storage.getJson(StorageKey::groups), QJsonValue(groups));
    QCOMPARE(queue.depth(), 1);
    // Both the app folder and the queue folder are listed, and no name may contain .tmp, which
    // would catch a temporary left behind by either failed write.
    const QStringList left = QDir(storage.appFolderPath()).entryList(QDir::Files)
        + QDir(storage.url(StorageKey::queue)).entryList(QDir::Files);
    QVERIFY2(!left.join(' ').contains(QLatin1String(".tmp")), qPrintable(left.join(' ')));
}

// reset empties the analytics folder, queue files included, but keeps the folder itself and the
// data directory around it.
void TestAnalyticsStorage::resetEmptiesFolder()
{
    AnalyticsStorage storage(config());
    storage.setJson(StorageKey::groups, QJsonObject{{"a", "b"}});
    // Written directly, in the queue's name form, so reset has to remove files no queue object
    // wrote.
    QVERIFY(writeFile(storage.url(StorageKey::queue) + QStringLiteral("/1.0-0"), "{}"));
    storage.reset();
    QVERIFY(QFileInfo(storage.appFolderPath()).isDir());
    QCOMPARE(QDir(storage.appFolderPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!storage.getJson(StorageKey::groups));
    // The application's own data next to the analytics folder is untouched.
    QVERIFY(QFileInfo(m_dir->path()).isDir());
}

// Events read back in the order added; peek(n) only reads, pop(n) deletes the first n files, and
// pop(0) changes nothing.
void TestAnalyticsStorage::queuePeekPopInOrder()
{
    AnalyticsFileBackedQueue queue(queueFolder());
    for (const QByteArray& data : {QByteArray("a"), QByteArray("b"), QByteArray("c")})
        QVERIFY(queue.add(data));
    const QStringList names = queue.names();
    QCOMPARE(names.size(), 3);

    const QList<AnalyticsFileBackedQueue::Entry> head = queue.peek(2);
    QCOMPARE(head.size(), 2);
    QCOMPARE(head[0].contents, QByteArray("a"));
    QCOMPARE(head[1].contents, QByteArray("b"));
    QCOMPARE(queue.depth(), 3); // peek changes nothing

    queue.pop(2);
    // After pop(2) only the third name remains, in the queue's list and on disk alike.
    QCOMPARE(queue.names(), QStringList{names[2]});
    QCOMPARE(filesIn(queueFolder()), QStringList{names[2]});
    queue.pop(0);
    QCOMPARE(queue.depth(), 1);
}

// One file is deleted and another replaced by a folder without the queue knowing; peek(2) skips
// both, logs each once, and still returns two entries by reading further along.
void TestAnalyticsStorage::queueSkipsVanishedAndUnreadableFiles()
{
    AnalyticsLogCapture log;
    AnalyticsFileBackedQueue queue(queueFolder());
    for (const QByteArray& data : {QByteArray("a"), QByteArray("b"), QByteArray("c"), QByteArray("d")})
        QVERIFY(queue.add(data));
    const QStringList names = queue.names();
    QVERIFY(QFile::remove(queueFolder() + QLatin1Char('/') + names[0]));
    // A folder where a file should be cannot be read as a file.
    QVERIFY(QFile::remove(queueFolder() + QLatin1Char('/') + names[1]));
    QVERIFY(QDir().mkpath(queueFolder() + QLatin1Char('/') + names[1]));

    const QList<AnalyticsFileBackedQueue::Entry> head = queue.peek(2);
    QCOMPARE(head.size(), 2);
    QCOMPARE(head[0].name, names[2]);
    QCOMPARE(head[1].name, names[3]);
    QCOMPARE(log.count(QStringLiteral(" does not exist")), 1);
    QCOMPARE(log.count(QStringLiteral(" is corrupted ")), 1);
    // Both are forgotten at once, so no later batch can be shifted by them.
    QCOMPARE(queue.names(), (QStringList{names[2], names[3]}));
}

// Each of four odd kinds is tried twice, once present among the queue files when the queue is
// built and once put in place of the middle of three queued events, giving eight rows.
void TestAnalyticsStorage::queueSkipsOddFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("atStartUp");
    for (const char* kind : {"FIFO", "link to /dev/zero", "link to a file elsewhere", "300 MB file"}) {
        QTest::addRow("%s, found at start-up", kind) << QString::fromLatin1(kind) << true;
        QTest::addRow("%s, in place of a queued event", kind) << QString::fromLatin1(kind) << false;
    }
}

void TestAnalyticsStorage::queueSkipsOddFiles()
{
    QFETCH(QString, kind);
    QFETCH(bool, atStartUp);
    AnalyticsLogCapture log;
    const QString elsewhere = m_dir->filePath(QStringLiteral("elsewhere"));
    QVERIFY(writeFile(elsewhere, R"({"event":"not ours","distinct_id":"d"})"));
    // Replaces whatever is at path with the row's kind and reports whether that worked; any kind
    // not matched by name gets the large file.
    const auto makeOdd = [&](const QString& path) {
        QFile::remove(path);
        if (kind == QLatin1String("FIFO"))
            return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
        if (kind == QLatin1String("link to /dev/zero"))
            return QFile::link(QStringLiteral("/dev/zero"), path);
        if (kind == QLatin1String("link to a file elsewhere"))
            return QFile::link(elsewhere, path);
        QFile big(path); // sparse: costs no disk
        return big.open(QIODevice::WriteOnly) && big.resize(300LL * 1024 * 1024);
    };

    std::unique_ptr<AnalyticsFileBackedQueue> queue;
    QString odd;
    // At start-up the odd file sits between two ordinary files in the queue's name form, so it
    // would be the second event if it were read.
    if (atStartUp) {
        QVERIFY(writeFile(queueFolder() + QStringLiteral("/1.0-0"), "a"));
        odd = queueFolder() + QStringLiteral("/2.0-0");
        QVERIFY(makeOdd(odd));
        QVERIFY(writeFile(queueFolder() + QStringLiteral("/3.0-0"), "b"));
        queue = std::make_unique<AnalyticsFileBackedQueue>(queueFolder());
    } else {
        queue = std::make_unique<AnalyticsFileBackedQueue>(queueFolder());
        for (const QByteArray& data : {QByteArray("a"), QByteArray("x"), QByteArray("b")})
            QVERIFY(queue->add(data));
        // After start-up the middle event x is replaced once queued, so the queue knows the name
        // but not what now lies there.
        odd = queueFolder() + QLatin1Char('/') + queue->names()[1];
        QVERIFY(makeOdd(odd));
    }

    // Read on another thread, so that a read that blocks fails the test instead of hanging it.
    const auto peekAll = [&] {
        // The task captures queue by reference; if it never returns, the qFatal below ends the
        // process, since the destructor of a std::async future waits for its task.
        auto reading = std::async(std::launch::async, [&] { return queue->peek(10); });
        if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout) {
            // Opening a FIFO for writing releases its blocked reader; a reader of an endless
            // device is stopped by ending the test.
            const int fd = ::open(QFile::encodeName(odd).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            if (reading.wait_for(std::chrono::seconds(5)) == std::future_status::timeout)
                qFatal("reading the queue never returned");
            // After a timeout that did end, none is returned, so QVERIFY2 fails with its blocked
            // message.
            return std::optional<QList<AnalyticsFileBackedQueue::Entry>>();
        }
        return std::optional(reading.get());
    };
    // Two rounds: the first skips and forgets the odd file, the second shows it is neither read
    // nor logged again, which keeps the log count below at one.
    for (int round = 0; round < 2; ++round) {
        const std::optional<QList<AnalyticsFileBackedQueue::Entry>> head = peekAll();
        QVERIFY2(head, "reading the queue blocked");
        QCOMPARE(head->size(), 2);
        QCOMPARE(head->at(0).contents, QByteArray("a"));
        QCOMPARE(head->at(1).contents, QByteArray("b"));
    }
    // Forgotten, logged once, and left where it is; what a link points to is not touched.
    QCOMPARE(queue->depth(), 2);
    QCOMPARE(log.count(QStringLiteral(" is corrupted (")), 1);
    QVERIFY(QFileInfo(odd).exists() || QFileInfo(odd).isSymLink());
    QCOMPARE(readFile(elsewhere), QByteArray(R"({"event":"not ours","distinct_id":"d"})"));
}

// Exactly kMaxEventBytes is accepted and one byte more is refused; the log line reports 262145
// bytes against the limit of 262144.
void TestAnalyticsStorage::queueRefusesOversizedEvent()
{
    AnalyticsLogCapture log;
    AnalyticsFileBackedQueue queue(queueFolder());
    QVERIFY(queue.add(QByteArray(AnalyticsFileBackedQueue::kMaxEventBytes, 'x')));
    // A file the queue would not read back is not written at all.
    QVERIFY(!queue.add(QByteArray(AnalyticsFileBackedQueue::kMaxEventBytes + 1, 'x')));
    QCOMPARE(queue.depth(), 1);
    QCOMPARE(filesIn(queueFolder()).size(), 1);
    QCOMPARE(log.count(QStringLiteral("An event was dropped: the event has 262145 bytes, more than 262144")), 1);
    // value(0) gives a default Entry when peek returns nothing, so an empty result fails the size
    // check instead of crashing.
    QCOMPARE(queue.peek(1).value(0).contents.size(), AnalyticsFileBackedQueue::kMaxEventBytes);
}

// With debug logging off, the first dropped event is still logged once, with a note that later
// drops are silent; the second, twice as large, adds no line.
void TestAnalyticsStorage::droppedEventIsToldOnceWithoutTheDebugSwitch()
{
    AnalyticsLogCapture log;
    // A process-wide switch, so it is set explicitly rather than left as an earlier test had it.
    analyticsDebugLogging.store(false);
    AnalyticsFileBackedQueue queue(queueFolder());
    QVERIFY(!queue.add(QByteArray(AnalyticsFileBackedQueue::kMaxEventBytes + 1, 'x')));
    QVERIFY(!queue.add(QByteArray(AnalyticsFileBackedQueue::kMaxEventBytes * 2, 'x')));
    QCOMPARE(log.lines(),
        QStringList{"[Analytics] An event was dropped: the event has 262145 bytes, more than 262144 (further ones "
                    "are dropped without this line)"});
    QCOMPARE(queue.depth(), 0);
}

// remove takes names in any order and ignores ones not queued; trimTo(n) deletes from the front
// until n remain and returns how many it deleted, 0 when already at or below n.
void TestAnalyticsStorage::queueRemoveByNameAndTrim()
{
    AnalyticsFileBackedQueue queue(queueFolder());
    for (int i = 0; i < 5; ++i)
        QVERIFY(queue.add(QByteArray::number(i)));
    const QStringList names = queue.names();
    queue.remove({names[3], names[1], QStringLiteral("999.0-1")});
    QCOMPARE(queue.names(), (QStringList{names[0], names[2], names[4]}));
    QCOMPARE(queue.trimTo(2), 1);
    QCOMPARE(queue.names(), (QStringList{names[2], names[4]}));
    QCOMPARE(filesIn(queueFolder()).size(), 2);
    QCOMPARE(queue.trimTo(5), 0);
}

// pop with a count above the depth removes every event and its file.
void TestAnalyticsStorage::queuePopBeyondEnd()
{
    AnalyticsFileBackedQueue queue(queueFolder());
    QVERIFY(queue.add("a"));
    queue.pop(10);
    QCOMPARE(queue.depth(), 0);
    QCOMPARE(filesIn(queueFolder()), QStringList());
}

// Names sort as numbers, first by the part before the dash and then by the number after it, giving
// 10.0-9 before 10.0-10 and 999.5 before 1000.25; of the other names, two foreign-file lines are
// logged, 5.0-1.4242.tmp is removed and .hidden stays.
void TestAnalyticsStorage::queueListsEarlierRunByNumericName()
{
    AnalyticsLogCapture log;
    // Lexical order would put "1000.25" before "999.5" and "10.0-10" before "10.0-9".
    for (const char* name : {"1000.25", "999.5", "10.0-10", "10.0-9", ".hidden", "1000.25-0.tmpXYZ", "5.0-1.4242.tmp"})
        QVERIFY(writeFile(queueFolder() + QLatin1Char('/') + QLatin1String(name), name));
    AnalyticsFileBackedQueue queue(queueFolder());
    QCOMPARE(queue.names(), (QStringList{"10.0-9", "10.0-10", "999.5", "1000.25"}));
    QCOMPARE(log.count(QStringLiteral("Ignoring foreign file")), 2);
    // The remains of an interrupted write go; foreign files stay where they are.
    QVERIFY(!QFile::exists(queueFolder() + QStringLiteral("/5.0-1.4242.tmp")));
    QVERIFY(QFile::exists(queueFolder() + QStringLiteral("/.hidden")));
}

void TestAnalyticsStorage::queueNamesUniqueWithinOneInstant()
{
    // A clock frozen at 1000250 ms since the epoch, that is 1000.25 seconds, gives every name the
    // same time part, so only what follows the dash keeps the names apart.
    const QDateTime frozen = QDateTime::fromMSecsSinceEpoch(1000250, Qt::UTC);
    AnalyticsFileBackedQueue first(queueFolder(), std::nullopt, [frozen] { return frozen; });
    for (int i = 0; i < 200; ++i)
        QVERIFY(first.add(QByteArray::number(i)));
    // A second queue on the same folder in the same instant (a restarted process) adds more.
    AnalyticsFileBackedQueue second(queueFolder(), std::nullopt, [frozen] { return frozen; });
    QVERIFY(second.add("last"));

    const QStringList names = second.names();
    // 200 names from the first queue plus one from the second; the set having 201 members proves
    // that no name repeated across the two queue objects.
    QCOMPARE(names.size(), 201);
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 201);
    QVERIFY(names.first().startsWith(QStringLiteral("1000.25-")));
    // Order of writing survives the listing.
    const QList<AnalyticsFileBackedQueue::Entry> all = second.peek(201);
    for (int i = 0; i < 200; ++i)
        QCOMPARE(all[i].contents, QByteArray::number(i));
    QCOMPARE(all.last().contents, QByteArray("last"));
}

// Columns: an old queue file, the event names expected in queue order, and whether a failed
// migration is logged; entries that are not objects are skipped, and events are ordered by
// timestamp with ties keeping file order.
void TestAnalyticsStorage::legacyMigration_data()
{
    QTest::addColumn<QByteArray>("legacy");
    QTest::addColumn<QStringList>("eventsInOrder");
    QTest::addColumn<bool>("logged");

    QTest::newRow("two events a minute apart, given newest first")
        << QByteArray(R"([{"event":"late","timestamp":"2024-03-05T07:09:09.000Z"},)"
                      R"({"event":"early","timestamp":"2024-03-05T07:08:09.000Z"}, 5, "skip"])")
        << QStringList{"early", "late"} << false;
    QTest::newRow("same timestamp twice") << QByteArray(R"([{"event":"a","timestamp":"2024-03-05T07:08:09.000Z"},)"
                                                        R"({"event":"b","timestamp":"2024-03-05T07:08:09.000Z"}])")
                                          << QStringList{"a", "b"} << false;
    QTest::newRow("map instead of array") << QByteArray(R"({"event":"x"})") << QStringList() << false;
    QTest::newRow("not JSON") << QByteArray("[{") << QStringList() << true;
}

void TestAnalyticsStorage::legacyMigration()
{
    QFETCH(QByteArray, legacy);
    QFETCH(QStringList, eventsInOrder);
    QFETCH(bool, logged);
    AnalyticsLogCapture log;
    const QString legacyFile = m_dir->filePath(QStringLiteral("analytics.queue.plist"));
    QVERIFY(writeFile(legacyFile, legacy));

    // Passing the old file to the constructor migrates it; the file is deleted afterwards whether
    // or not it parsed.
    AnalyticsFileBackedQueue queue(queueFolder(), legacyFile);
    QVERIFY(!QFile::exists(legacyFile));
    QCOMPARE(log.count(QStringLiteral("Failed to migrate queue ")), logged ? 1 : 0);
    QStringList events;
    for (const AnalyticsFileBackedQueue::Entry& entry : queue.peek(10))
        events.append(QJsonDocument::fromJson(entry.contents).object().value("event").toString());
    QCOMPARE(events, eventsInOrder);
    // Only the first row: a name holds its event's time in seconds, so events one minute apart
    // give names whose parsed times differ by 60.
    if (eventsInOrder.size() == 2 && eventsInOrder.first() == QLatin1String("early")) {
        const QStringList names = queue.names();
        const double gap = AnalyticsFileBackedQueue::parseName(names[1])->first
            - AnalyticsFileBackedQueue::parseName(names[0])->first;
        QCOMPARE(gap, 60.0);
    }
}

QTEST_GUILESS_MAIN(TestAnalyticsStorage)
#include "tst_analytics_storage.moc"
