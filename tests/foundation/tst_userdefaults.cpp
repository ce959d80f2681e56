#include "UserDefaults.h"
#include "HeldLock.h"
#include "IniFile.h"
#include "LogCapture.h"
#include "NormalUser.h"
#include "SettingsKeys.h"
#include "SmallFileSystem.h"
#include "TestFiles.h"
#include "Timings.h"
#include "UnsavedSettings.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSettings>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <optional>

#include <limits>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Made before main, while the process has one thread.
const SmallFileSystem smallDisk(256 * 1024);

// Timings for the scope of a test.
class ScopedTimings {
public:
    explicit ScopedTimings(const Timings& timings) { Timings::setCurrent(timings); }
    ~ScopedTimings() { Timings::setCurrent(m_saved); }

private:
    Timings m_saved = Timings::current();
};

} // namespace

// Values must survive a restart with their type. QSettings caches a file per process, so a
// "restart" here reads a copy of the file under a new name.
class TestUserDefaults : public QObject {
    Q_OBJECT

    QString reopenCopy(const QString& path, const QString& name)
    {
        const QFileInfo info(path);
        const QString copy = info.absolutePath() + '/' + name;
        QFile::remove(copy);
        QFile::copy(path, copy);
        // The long lists' own files go along.
        const QString base = info.completeBaseName() + '.';
        const QString copyBase = QFileInfo(copy).completeBaseName() + '.';
        for (const QString& file : QDir(info.absolutePath()).entryList({base + "*.json"}, QDir::Files)) {
            QFile::remove(info.absolutePath() + '/' + copyBase + file.mid(base.size()));
            QFile::copy(info.absolutePath() + '/' + file, info.absolutePath() + '/' + copyBase + file.mid(base.size()));
        }
        return copy;
    }

private slots:
    void typesSurviveRestart()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        const QDateTime date(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
        {
            UserDefaults defaults(path);
            defaults.setStringArray("one", {"fn"});
            defaults.setStringArray("empty", {});
            defaults.setStringArray("glyphs", {"⌥", "⇧", "J"});
            defaults.setString("text", "true");
            defaults.setString("commaText", "a, b = c");
            defaults.setBool("flag", true);
            defaults.setBool("off", false);
            defaults.setInt("count", 42);
            defaults.setDate("when", date);
            defaults.setData("bytes", QByteArray("\x00\xff\x10", 3));
        }
        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.stringArray("one"), QStringList{"fn"});
        QCOMPARE(reread.stringArray("empty"), QStringList{});
        QVERIFY(reread.stringArray("empty").has_value());
        QCOMPARE(reread.stringArray("glyphs"), (QStringList{"⌥", "⇧", "J"}));
        QCOMPARE(reread.stringValue("text"), QString("true"));
        QVERIFY(!reread.boolValue("text").has_value());
        QCOMPARE(reread.stringValue("commaText"), QString("a, b = c"));
        QCOMPARE(reread.boolValue("flag"), true);
        QCOMPARE(reread.boolValue("off"), false);
        QCOMPARE(reread.intValue("count"), 42);
        QCOMPARE(reread.dateValue("when"), date);
        QCOMPARE(reread.dataValue("bytes"), QByteArray("\x00\xff\x10", 3));
    }

    // A stored number beyond the integer range reads as the nearest end of it, never wrapped.
    void intValueSaturates_data()
    {
        QTest::addColumn<double>("stored");
        QTest::addColumn<qlonglong>("read");
        constexpr qlonglong max = std::numeric_limits<qlonglong>::max();
        constexpr qlonglong min = std::numeric_limits<qlonglong>::min();
        QTest::newRow("huge") << 1e30 << max;
        QTest::newRow("just past the range") << 9.3e18 << max;
        QTest::newRow("huge negative") << -1e30 << min;
        QTest::newRow("fraction") << 2.75 << 2LL;
    }
    void intValueSaturates()
    {
        QFETCH(double, stored);
        QFETCH(qlonglong, read);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        UserDefaults(path).setValue("count", stored);
        QCOMPARE(UserDefaults(reopenCopy(path, "copy.conf")).intValue("count"), read);
    }

    void absentEmptyAndWrongTypeStayDistinct()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("Quillo.conf"));
        defaults.setString("notArray", "English");
        defaults.setValue("mixed", QVariantList{"a", 1});
        defaults.setStringArray("empty", {});
        QVERIFY(!defaults.stringArray("absent").has_value());
        QVERIFY(!defaults.contains("absent"));
        QVERIFY(!defaults.stringArray("notArray").has_value());
        QVERIFY(defaults.contains("notArray"));
        QVERIFY(!defaults.stringArray("mixed").has_value());
        QCOMPARE(defaults.stringArray("empty"), QStringList{});
        QCOMPARE(defaults.boolValue("absent", false), false);
    }

    // A flag read with a fallback: the fallback only when nothing is stored, any stored value
    // converted (so a value of the wrong type never counts as absent).
    void flagWithFallback_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<bool>("expected");
        QTest::newRow("false") << QVariant(false) << false;
        QTest::newRow("true") << QVariant(true) << true;
        QTest::newRow("zero") << QVariant(qlonglong(0)) << false;
        QTest::newRow("minus two") << QVariant(qlonglong(-2)) << true;
        QTest::newRow("half") << QVariant(0.5) << true;
        QTest::newRow("YES") << QVariant("YES") << true;
        QTest::newRow("true text, blanks") << QVariant(" True ") << true;
        QTest::newRow("no") << QVariant("no") << false;
        QTest::newRow("12abc") << QVariant("12abc") << true;
        QTest::newRow("0.9 reads 0") << QVariant("0.9") << false;
        QTest::newRow("-0") << QVariant("-0") << false;
        QTest::newRow("on") << QVariant("on") << false;
        QTest::newRow("empty text") << QVariant("") << false;
        QTest::newRow("list") << QVariant(QVariantList{true}) << false;
        QTest::newRow("empty list") << QVariant(QStringList{}) << false;
    }
    void flagWithFallback()
    {
        QFETCH(QVariant, stored);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("Quillo.conf"));
        QCOMPARE(defaults.boolValue("flag", true), true);
        QCOMPARE(defaults.boolValue("flag", false), false);
        defaults.setValue("flag", stored);
        QCOMPARE(defaults.boolValue("flag", !expected), expected);
    }

    // Strings are read without the JSON parser (a stored prompt list is megabytes): what it
    // reads, and what it refuses, must be what the parser would.
    void storedStringsReadBack_data()
    {
        QTest::addColumn<QString>("stored"); // the stored text, as encode() writes it or by hand
        QTest::addColumn<QVariant>("value"); // invalid: unreadable
        const QString tricky = QString::fromUtf8("say \"hi\" \\ a/b\ttab\nline\r\x01\x1f é ’ 😀");
        QTest::newRow("written") << UserDefaults::encode(tricky) << QVariant(tricky);
        QTest::newRow("empty") << UserDefaults::encode(QString()) << QVariant(QString());
        QTest::newRow("escapes by hand") << "\"\\u00e9\\ud83d\\ude00\\/\\b\\f\""
                                         << QVariant(QString::fromUtf8("é😀/\b\f"));
        QTest::newRow("bare quote inside") << "\"a\"b\"" << QVariant();
        QTest::newRow("short unicode escape") << "\"\\u12\"" << QVariant();
        QTest::newRow("escaped closing quote") << "\"abc\\\"" << QVariant();
        QTest::newRow("not a string") << "42" << QVariant(42LL);
    }

    void storedStringsReadBack()
    {
        QFETCH(QString, stored);
        QFETCH(QVariant, value);
        bool ok = false;
        const QVariant read = UserDefaults::decode(stored, &ok);
        QCOMPARE(ok, value.isValid());
        QCOMPARE(read, value);
    }

    void changedIsEmittedPerKey()
    {
        QTemporaryDir dir;
        UserDefaults defaults(dir.filePath("Quillo.conf"));
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setBool("isFnKeyEnabled", true);
        defaults.remove("isFnKeyEnabled");
        defaults.remove("neverSet"); // nothing to remove, nothing to tell
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy.at(0).at(0).toString(), QString("isFnKeyEnabled"));
    }

    // Each start stores its shortcuts and permission state again: an unchanged value is told but
    // not written (every write replaces the file and flushes it to disk).
    void unchangedValueIsToldButNotWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        UserDefaults defaults(path);
        defaults.setStringArray("glyphs", {"⌥", "J"});
        defaults.sync();
        const auto fileId = [&] { return inodeOf(path); };
        const auto written = fileId();
        QVERIFY(written != 0);
        QSignalSpy spy(&defaults, &UserDefaults::changed);
        defaults.setStringArray("glyphs", {"⌥", "J"});
        defaults.sync();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(fileId(), written);
        defaults.setStringArray("glyphs", {"⌥", "K"});
        defaults.sync();
        QVERIFY(fileId() != written);
        QCOMPARE(UserDefaults(reopenCopy(path, "copy.conf")).stringArray("glyphs"), (QStringList{"⌥", "K"}));
    }

    void fileIsPrivate()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("sub/Quillo.conf");
        UserDefaults defaults(path);
        defaults.setBool("x", true);
        QVERIFY(defaults.sync());
        const auto ownerGroupOther = QFile::permissions(path) & QFileDevice::Permissions(0x7077);
        QCOMPARE(ownerGroupOther, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void damagedFileIsKeptToldAndMendedOnce_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<bool>("keepsGood"); // the one sound entry survives

        QRandomGenerator random(7);
        QByteArray binary(64 * 1024, Qt::Uninitialized);
        for (char& byte : binary)
            byte = char(random.bounded(256));
        QByteArray text; // lines with no key and no section: Qt finds out only when it reads
        while (text.size() < 64 * 1024)
            text += QByteArray::number(random.generate64(), 36).toBase64() + '\n';
        QTest::newRow("64 KB of binary garbage") << binary << false;
        QTest::newRow("64 KB of text garbage") << text << false;
        QTest::newRow("nothing but a broken line") << QByteArray("\x01\x02\xff [[[\n") << false;
        QTemporaryDir dir;
        {
            UserDefaults sound(dir.filePath("sound.conf"));
            sound.setStringArray("good", {"a"});
        }
        const QByteArray sound = readFile(dir.filePath("sound.conf"));
        QTest::newRow("one damaged line") << sound + "\x01\x02\xff garbage [[[\n" << true;
        // A file cut short in the middle of a value, as a crash or a full disk leaves it.
        QTest::newRow("a value cut short") << sound + "user_preferred_languages=\"[\\\"English\\\",\\\"Fre" << true;
        QTest::newRow("a flag written as a word") << sound + "hasCompletedOnboarding=yes\n" << true;
        QTest::newRow("a flag holding text") << sound + "hasCompletedOnboarding=\"\\\"yes\\\"\"\n" << true;
        QTest::newRow("a count holding a list") << sound + "transcriptionCount=[3]\n" << true;
        QTest::newRow("NUL bytes in a value") << sound + QByteArray("count=1\0\0\0\n", 11) << true;
        QTest::newRow("NUL bytes in place of the end") << sound + QByteArray(32, '\0') << true;
    }

    void damagedFileIsKeptToldAndMendedOnce()
    {
        QFETCH(QByteArray, contents);
        QFETCH(bool, keepsGood);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        QVERIFY(writeFile(path, contents));
        {
            LogCapture log;
            UserDefaults defaults(path);
            QVERIFY(defaults.foundUnreadableFile());
            QCOMPARE(defaults.unreadableFileCopy(), path + ".unreadable");
            QCOMPARE(readFile(path + ".unreadable"), contents);
            QCOMPARE(QFile::permissions(path + ".unreadable") & QFileDevice::Permissions(0x0077),
                QFileDevice::Permissions());
            QCOMPARE(log.containing("could not be read").size(), 1);
            QCOMPARE(defaults.stringArray("good").has_value(), keepsGood);
            defaults.setBool("hasCompletedOnboarding", true);
            QVERIFY(defaults.sync()); // written anew, which is no failed write
        }
        // The next start finds a sound file: nothing more to tell.
        QVERIFY(!readFile(path).contains('\0'));
        UserDefaults reread(reopenCopy(path, "restarted.conf"));
        QVERIFY(!reread.foundUnreadableFile());
        QCOMPARE(reread.boolValue("hasCompletedOnboarding"), true);
        QCOMPARE(reread.stringArray("good").has_value(), keepsGood);
    }

    void earlierCopyOfADamagedFileIsNeverReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        QVERIFY(writeFile(path + ".unreadable", "earlier"));
        QVERIFY(writeFile(path, "\x01\x02\xff [[[\n"));
        UserDefaults defaults(path);
        QCOMPARE(defaults.unreadableFileCopy(), path + ".unreadable-2");
        QCOMPARE(readFile(path + ".unreadable"), QByteArray("earlier"));
    }

    // A counter update costs the calling thread no file work, and never rewrites the long lists:
    // they have files of their own, the settings file stays small.
    void smallChangesLeaveLongListsAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        const QString prompts = QString(4'000'000, QLatin1Char('p'));
        {
            UserDefaults defaults(path);
            defaults.setString(SettingsKeys::userPrompts, prompts);
            defaults.setInt(SettingsKeys::transcriptionCount, 1);
            defaults.sync();
            const QString listFile = dir.filePath("Quillo.userPrompts.json");
            const ino_t listWritten = inodeOf(listFile);
            QVERIFY(listWritten != 0);
            QVERIFY(QFileInfo(path).size() < 4096);

            defaults.setInt(SettingsKeys::transcriptionCount, 2);
            QCOMPARE(defaults.intValue(SettingsKeys::transcriptionCount), 2);
            QVERIFY(!readFile(path).contains("transcriptionCount=2")); // not written on this thread
            QTRY_VERIFY(readFile(path).contains("transcriptionCount=2"));
            QCOMPARE(inodeOf(listFile), listWritten);
            QVERIFY(QFileInfo(path).size() < 4096);
        }
        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.stringValue(SettingsKeys::userPrompts), prompts);
        QCOMPARE(reread.intValue(SettingsKeys::transcriptionCount), 2);
    }

    // A file an older version wrote, with the long lists inside, loads as it is; the lists move to
    // their own files once, and only after those are written do they leave the settings file.
    void listsInAnOlderFileLoadAndMove()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        const QString prompts = QStringLiteral("[{\"title\":\"Mine\"}]");
        const QByteArray words = R"([{"id":"A","word":"Quillo"}])";
        {
            QSettings old(path, QSettings::IniFormat);
            old.setValue(SettingsKeys::userPrompts, UserDefaults::encode(prompts));
            old.setValue(SettingsKeys::vocabularyWords, UserDefaults::encode(words));
            old.setValue(SettingsKeys::hasCompletedOnboarding, "true");
        }
        {
            UserDefaults defaults(path);
            QVERIFY(!defaults.foundUnreadableFile());
            QCOMPARE(defaults.stringValue(SettingsKeys::userPrompts), prompts);
            QCOMPARE(defaults.dataValue(SettingsKeys::vocabularyWords), words);
            QCOMPARE(defaults.boolValue(SettingsKeys::hasCompletedOnboarding), true);
            QVERIFY(defaults.sync());
        }
        QVERIFY(!readFile(path).contains(SettingsKeys::userPrompts.toUtf8()));
        QVERIFY(!readFile(path).contains(SettingsKeys::vocabularyWords.toUtf8()));
        QVERIFY(QFile::exists(dir.filePath("Quillo.userPrompts.json")));
        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.stringValue(SettingsKeys::userPrompts), prompts);
        QCOMPARE(reread.dataValue(SettingsKeys::vocabularyWords), words);
        QCOMPARE(reread.boolValue(SettingsKeys::hasCompletedOnboarding), true);
    }

    // Where nothing can be written (here the folder became a file: even root cannot write there),
    // a write is told as failed, kept in memory and written with the next write that succeeds.
    void failedWriteIsToldAndKept()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("settings");
        const QString path = folder + "/Quillo.conf";
        UserDefaults defaults(path);
        defaults.setBool("a", true);
        QVERIFY(defaults.sync());

        QVERIFY(QDir(folder).removeRecursively());
        QVERIFY(writeFile(folder, "not a folder"));
        QSignalSpy failed(&defaults.saving(), &UserDefaultsSaving::writeFailed);
        defaults.setBool("b", true);
        std::optional<bool> written;
        defaults.whenWritten(&defaults, [&](bool ok) { written = ok; });
        QTRY_VERIFY(written.has_value());
        QCOMPARE(*written, false);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(1).toBool(), false); // nothing to wait for: not tried again by itself
        QVERIFY(defaults.saving().lastWriteFailed());
        QCOMPARE(defaults.boolValue("b"), true);
        defaults.setBool("c", true);
        QVERIFY(!defaults.sync());
        QCOMPARE(failed.count(), 1); // told once until a write succeeds

        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(defaults.sync());
        QVERIFY(!defaults.saving().lastWriteFailed());
        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.boolValue("a"), true);
        QCOMPARE(reread.boolValue("b"), true);
        QCOMPARE(reread.boolValue("c"), true);
    }

    // The settings file is written in the INI form that QSettings reads (older versions wrote it
    // with QSettings): any key and text read back as they were, in this process and in a new one.
    void settingsFileReadsBackInQSettingsForm_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << "hasCompletedOnboarding"
                               << "true";
        QTest::newRow("separators") << "a"
                                    << "x; y, z = w";
        QTest::newRow("spaces at the ends") << "b"
                                            << "  padded  ";
        QTest::newRow("quotes and backslashes") << "c"
                                                << "\"q\" \\ \\\\\"";
        QTest::newRow("controls before hex digits") << "d"
                                                    << QString::fromUtf8("\x01"
                                                                         "1f\t0\n\r\x1f"
                                                                         "A")
                + QChar(0) + "7b";
        QTest::newRow("unicode") << "e" << QString::fromUtf8("é ⌥ 😀 \u00a0\u007f\u0085");
        QTest::newRow("typed-value marker") << "f"
                                            << "@ByteArray(x)";
        QTest::newRow("key with a slash") << "group/key"
                                          << "1";
        QTest::newRow("key with slashes") << "General/sub/key"
                                          << "1";
        QTest::newRow("key with odd characters") << "k %é😀 [x]=;"
                                                 << "2";
        QTest::newRow("key General") << "General"
                                     << "3";
    }
    void settingsFileReadsBackInQSettingsForm()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        {
            UserDefaults defaults(path);
            defaults.setString("other", "kept");
            defaults.setString(key, text);
            QVERIFY(defaults.sync());
        }
        QSettings settings(reopenCopy(path, "copy.conf"), QSettings::IniFormat);
        QCOMPARE(settings.status(), QSettings::NoError);
        QCOMPARE(settings.value(key).toString(), UserDefaults::encode(text));
        QCOMPARE(settings.value("other").toString(), UserDefaults::encode(QString("kept")));
        QCOMPARE(settings.allKeys().size(), 2);
    }

    // A full disk: neither the settings file nor a list's own file is replaced by a worse one,
    // whatever a library reports; the write is told as failed and is kept for the next one.
    void fullDiskKeepsEveryFileAndTells()
    {
        if (smallDisk.path().isEmpty())
            QSKIP(qPrintable("no small file system to fill: " + smallDisk.whyNot()));
        smallDisk.clear();
        const auto cleared = qScopeGuard([] { smallDisk.clear(); });
        const QString path = smallDisk.path() + "/Quillo.conf";
        const QString listFile = smallDisk.path() + "/Quillo.userPrompts.json";
        UserDefaults defaults(path);
        defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
        defaults.setString(SettingsKeys::userPrompts, QString(4583, QLatin1Char('p')));
        QVERIFY(defaults.sync());
        const QByteArray settingsBefore = readFile(path);
        const QByteArray listBefore = readFile(listFile);
        QVERIFY(!settingsBefore.isEmpty() && !listBefore.isEmpty());

        QVERIFY(smallDisk.fill());
        QSignalSpy failed(&defaults.saving(), &UserDefaultsSaving::writeFailed);
        for (const QString& key : {QString(SettingsKeys::userPrompts), QString("smallSetting")}) {
            defaults.setString(key, QString(6000, QLatin1Char('n')));
            std::optional<bool> written;
            defaults.whenWritten(&defaults, [&](bool ok) { written = ok; });
            QTRY_VERIFY(written.has_value());
            QVERIFY2(!*written, qPrintable(key));
            QCOMPARE(readFile(path), settingsBefore);
            QCOMPARE(readFile(listFile), listBefore);
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toStringList(), QStringList{listFile}); // the first write: the list only
        QCOMPARE(filesIn(smallDisk.path()), (QStringList{".filler", "Quillo.conf", "Quillo.userPrompts.json"}));

        smallDisk.makeRoom();
        QVERIFY(defaults.sync());
        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.stringValue(SettingsKeys::userPrompts), QString(6000, QLatin1Char('n')));
        QCOMPARE(reread.stringValue("smallSetting"), QString(6000, QLatin1Char('n')));
        QCOMPARE(reread.boolValue(SettingsKeys::hasCompletedOnboarding), true);
    }

    // Two writers on one settings folder (a second Quillo the single-instance check missed): each
    // writes what it changed onto what the file holds, so neither drops the other's changes.
    void twoWritersKeepEachOthersChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        {
            UserDefaults seed(path);
            seed.setInt("shared", 1);
            seed.setInt("removedByFirst", 1);
            seed.setInt("changedBySecond", 1);
        }
        UserDefaults first(path);
        UserDefaults second(path);
        first.setInt("byFirst", 1);
        first.remove("removedByFirst");
        QVERIFY(first.sync());
        second.setInt("bySecond", 2);
        second.setInt("changedBySecond", 2);
        QVERIFY(second.sync());
        first.setInt("byFirstAgain", 1);
        QVERIFY(first.sync());

        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.intValue("shared"), 1);
        QCOMPARE(reread.intValue("byFirst"), 1);
        QCOMPARE(reread.intValue("byFirstAgain"), 1);
        QCOMPARE(reread.intValue("bySecond"), 2);
        QCOMPARE(reread.intValue("changedBySecond"), 2);
        QVERIFY(!reread.contains("removedByFirst"));
    }

    // An instance killed between making the settings file's lock and filling it leaves the lock
    // empty: nobody holds it, so the next write takes it over instead of failing (and quitting
    // waiting on it).
    void unfilledLockOfADeadWriterIsTakenOver_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("no process id") << QByteArray("\x01\x02 cut");
    }
    void unfilledLockOfADeadWriterIsTakenOver()
    {
        QFETCH(QByteArray, contents);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        QVERIFY(writeFile(IniFile::lockPath(path), contents));
        LogCapture log;
        UserDefaults defaults(path);
        QSignalSpy failed(&defaults.saving(), &UserDefaultsSaving::writeFailed);
        defaults.setBool("a", true);
        std::optional<bool> written;
        defaults.whenWritten(&defaults, [&](bool ok) { written = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 20000);
        QVERIFY(*written);
        QCOMPARE(failed.count(), 0);
        QVERIFY(log.containing("could not be written").isEmpty());
        QVERIFY(!QFile::exists(IniFile::lockPath(path)));
        QCOMPARE(UserDefaults(reopenCopy(path, "copy.conf")).boolValue("a"), true);
    }

    // A writer that holds the lock (here one between making it and filling it, long ago) keeps it:
    // the write waits for it.
    void heldLockIsWaitedFor()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        const QString lockPath = IniFile::lockPath(path);
        QVERIFY(writeFile(lockPath, {}));
        {
            QFile lock(lockPath);
            QVERIFY(lock.open(QIODevice::ReadWrite));
            QVERIFY(lock.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-60), QFileDevice::FileModificationTime));
        }
        int held = ::open(QFile::encodeName(lockPath).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(held >= 0);
        const auto release = qScopeGuard([&] {
            if (held >= 0)
                ::close(held);
        });
        QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);
        UserDefaults defaults(path);
        defaults.setBool("a", true);
        std::optional<bool> written;
        defaults.whenWritten(&defaults, [&](bool ok) { written = ok; });
        // A wait for something that must not happen: nothing is written while the lock is held.
        QTest::qWait(1500);
        QVERIFY(!written.has_value());
        QVERIFY(!QFile::exists(path));
        ::close(std::exchange(held, -1));
        QTRY_VERIFY_WITH_TIMEOUT(written.has_value(), 20000);
        QVERIFY(*written);
    }

    // A write another process's lock held back (a stalled Quillo of this user) is told as not saved
    // yet and goes again by itself: once the lock is free it is written with nothing else changed.
    void writeHeldBackByALockIsTriedAgain()
    {
        Timings timings;
        timings.settingsLockWaitMs = 200;
        timings.settingsRetryMs = 50;
        const ScopedTimings scoped(timings);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        HeldLock holder(IniFile::lockPath(path));
        QVERIFY(holder.held());
        UserDefaults defaults(path);
        QSignalSpy failed(&defaults.saving(), &UserDefaultsSaving::writeFailed);
        QSignalSpy written(&defaults.saving(), &UserDefaultsSaving::writtenAgain);
        defaults.setInt("a", 1);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(failed.at(0).at(0).toStringList(), QStringList{path});
        QCOMPARE(failed.at(0).at(1).toBool(), true); // it retries
        QVERIFY(defaults.saving().lastWriteRetries());
        QVERIFY(!QFile::exists(path));

        holder.release();
        QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 10000);
        QCOMPARE(failed.count(), 1); // the retries that failed meanwhile were not told again
        QVERIFY(!defaults.saving().lastWriteFailed());
        QCOMPARE(UserDefaults(reopenCopy(path, "copy.conf")).intValue("a"), 1);
    }

    // Quitting while another process holds the lock (a write waiting for it already): the last
    // write, asked at quit and again by the destructor, waits for the lock once, within the quit's
    // bound; what it could not write is kept beside the settings and written at the next start.
    void quitWithAHeldLockWaitsOnceAndKeepsTheRest()
    {
        Timings timings;
        timings.settingsLockWaitMs = 600000; // a wait that only the quit's bound can end in time
        timings.settingsQuitLockWaitMs = 300;
        const ScopedTimings scoped(timings);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        {
            UserDefaults seed(path);
            seed.setInt("kept", 1);
            seed.setInt("removed", 1);
            seed.setInt("changed", 1);
        }
        const QByteArray before = readFile(path);
        HeldLock holder(IniFile::lockPath(path));
        QVERIFY(holder.held());
        LogCapture log;
        QString unsaved;
        {
            UserDefaults defaults(path);
            unsaved = UnsavedSettings::pathOf(defaults.filePath());
            defaults.setInt("changed", 2);
            defaults.whenWritten(&defaults, [](bool) {}); // its write now waits for the lock
            defaults.setInt("added", 3);
            defaults.remove("removed");
            QVERIFY(!defaults.saving().finishWriting()); // as at quit; the destructor comes next
        }
        QVERIFY(holder.holding()); // the quit did not outwait the lock
        QCOMPARE(log.containing("another process holds it").size(), 1);
        QCOMPARE(log.containing("kept in " + unsaved).size(), 1);
        QCOMPARE(readFile(path), before);

        holder.release();
        {
            UserDefaults next(path);
            QCOMPARE(next.intValue("changed"), 2);
            QCOMPARE(next.intValue("added"), 3);
            QVERIFY(!next.contains("removed"));
            QVERIFY(next.sync());
        }
        QVERIFY(!QFile::exists(unsaved));
        UserDefaults reread(reopenCopy(path, "copy.conf"));
        QCOMPARE(reread.intValue("kept"), 1);
        QCOMPARE(reread.intValue("changed"), 2);
        QCOMPARE(reread.intValue("added"), 3);
        QVERIFY(!reread.contains("removed"));
    }

    // What a quit kept is read only from a regular file of this user within a settings file's size.
    // Anything else there is not applied, is moved aside whole (a link stays a link, a folder a
    // folder) and told once; the next start finds nothing to tell.
    void unusableUnsavedFileIsMovedAsideAndToldOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("applied"); // the sound change in it was taken
        QTest::newRow("garbage") << "garbage" << false;
        QTest::newRow("a link to a sound file") << "link" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("another user's sound file") << "foreign" << false;
        QTest::newRow("50 MB of random bytes") << "huge" << false;
        QTest::newRow("one value of the wrong type") << "wrong type" << true;
    }
    void unusableUnsavedFileIsMovedAsideAndToldOnce()
    {
        QFETCH(QString, kind);
        QFETCH(bool, applied);
        if (kind == "foreign" && ::geteuid() != 0)
            QSKIP("only root can make another user's file here");
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        const QString unsaved = path + ".unsaved";
        const QByteArray sound = R"({"a":"1"})";
        if (kind == "garbage") {
            QVERIFY(writeFile(unsaved, "\x01\x02 {not json"));
        } else if (kind == "link") {
            QVERIFY(writeFile(dir.filePath("elsewhere.json"), sound));
            QVERIFY(QFile::link(dir.filePath("elsewhere.json"), unsaved));
        } else if (kind == "folder") {
            QVERIFY(QDir().mkpath(unsaved));
        } else if (kind == "huge") {
            QByteArray random(50 * 1024 * 1024, Qt::Uninitialized);
            QRandomGenerator(3).fillRange(reinterpret_cast<quint32*>(random.data()), random.size() / 4);
            QVERIFY(writeFile(unsaved, random));
        } else if (kind == "wrong type") {
            QVERIFY(writeFile(unsaved, "{\"a\":\"1\",\"hasCompletedOnboarding\":\"\\\"yes\\\"\"}"));
        } else {
            QVERIFY(writeFile(unsaved, sound));
        }
        QVERIFY(giveToNormalUser(dir.path()));
        if (kind == "foreign")
            QVERIFY(::lchown(QFile::encodeName(unsaved).constData(), 0, 0) == 0);
        const QString linkHeld = linkTarget(unsaved);
        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            {
                LogCapture log;
                UserDefaults defaults(path);
                if (!defaults.foundUnusableUnsavedFile() || log.containing("cannot be used").size() != 1)
                    return "not told once";
                if (defaults.unusableUnsavedFileCopy() != unsaved + ".unreadable")
                    return "not moved aside: " + defaults.unusableUnsavedFileCopy().toUtf8();
                if (defaults.intValue("a").has_value() != applied)
                    return "the sound change was " + QByteArray(applied ? "not " : "") + "applied";
                if (defaults.contains("hasCompletedOnboarding"))
                    return "a value of the wrong type was applied";
                if (!defaults.sync())
                    return "not written";
            }
            LogCapture log;
            UserDefaults next(path);
            if (next.foundUnusableUnsavedFile() || !log.containing("cannot be used").isEmpty())
                return "told again at the next start";
            if (next.intValue("a").has_value() != applied)
                return "the next start reads something else";
            return {};
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        struct stat info {};
        QCOMPARE(::lstat(QFile::encodeName(unsaved).constData(), &info), -1);
        const QString aside = unsaved + ".unreadable";
        QCOMPARE(linkTarget(aside), linkHeld);
        QCOMPARE(QFileInfo(aside).isDir(), kind == "folder");
        if (kind == "link")
            QCOMPARE(readFile(dir.filePath("elsewhere.json")), sound);
    }

    void unwritableFileIsToldAtOpen_data()
    {
        QTest::addColumn<QString>("folder"); // relative to a fresh folder
        QTest::addColumn<bool>("readOnly");
        QTest::newRow("folder cannot be made") << "file/Quillo" << false;
        QTest::newRow("read-only folder") << "Quillo" << true;
    }
    void unwritableFileIsToldAtOpen()
    {
        QFETCH(QString, folder);
        QFETCH(bool, readOnly);
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("file"), "x"));
        const QString path = dir.filePath(folder + "/Quillo.conf");
        if (readOnly) {
            QVERIFY(writeFile(path, "[General]\nhasCompletedOnboarding=true\n"));
            QVERIFY(QFile::setPermissions(dir.filePath(folder), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        }
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir.filePath(folder),
                QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // As a normal user: root writes into read-only folders.
        QVERIFY(giveToNormalUser(dir.path()));
        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            LogCapture log;
            UserDefaults defaults(path);
            if (!defaults.saving().foundUnwritableFile() || log.containing("changes will not be kept").size() != 1)
                return "not told once at open";
            if (defaults.boolValue("hasCompletedOnboarding").has_value() != readOnly)
                return "what is stored was not read";
            std::optional<bool> written;
            defaults.setBool("x", true);
            defaults.whenWritten(&defaults, [&](bool ok) { written = ok; });
            if (!QTest::qWaitFor([&] { return written.has_value(); }) || *written)
                return "the write was not told as failed";
            return {};
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
    }

    // A settings file or a list its owner made read-only is never replaced, as a normal user meets
    // it (the folder's write bit alone would let a rename through): each write fails, nothing
    // retries on its own, and it is told once.
    void readOnlyFileIsKeptAndToldOnce_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("file"); // the read-only one, in the settings folder
        QTest::newRow("settings") << "smallSetting"
                                  << "Quillo.conf";
        QTest::newRow("prompt list") << QString(SettingsKeys::userPrompts) << "Quillo.userPrompts.json";
        QTest::newRow("vocabulary") << QString(SettingsKeys::vocabularyWords) << "Quillo.vocabularyWords.json";
    }
    void readOnlyFileIsKeptAndToldOnce()
    {
        QFETCH(QString, key);
        QFETCH(QString, file);
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        {
            UserDefaults seed(path);
            for (const QString& each :
                {QString("smallSetting"), QString(SettingsKeys::userPrompts), QString(SettingsKeys::vocabularyWords)})
                seed.setString(each, "kept");
            QVERIFY(seed.sync());
        }
        const QString readOnly = dir.filePath(file);
        QVERIFY(::chmod(QFile::encodeName(readOnly).constData(), 0444) == 0);
        QVERIFY(giveToNormalUser(dir.path()));
        const QByteArray before = readFile(readOnly);
        const ino_t inode = inodeOf(readOnly);

        const bool settings = file == "Quillo.conf";
        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            LogCapture log;
            UserDefaults defaults(path);
            if (defaults.saving().foundUnwritableFile() != settings)
                return "told at open: " + QByteArray::number(defaults.saving().foundUnwritableFile());
            QSignalSpy failed(&defaults.saving(), &UserDefaultsSaving::writeFailed);
            for (int i = 0; i < 3; ++i) {
                defaults.setString(key, QString("change %1").arg(i));
                if (defaults.sync())
                    return "a change reported as written";
            }
            if (defaults.stringValue(key) != "change 2")
                return "the change is not kept in memory";
            if (failed.count() != 1 || log.containing("Settings could not be written").size() != 1)
                return "told " + QByteArray::number(failed.count()) + " times";
            if (log.containing("changes will not be kept").size() != int(settings))
                return "told at open for another file than the settings";
            return {};
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        QCOMPARE(readFile(readOnly), before);
        QCOMPARE(inodeOf(readOnly), inode);
        struct stat info {};
        QVERIFY(::stat(QFile::encodeName(readOnly).constData(), &info) == 0);
        QCOMPARE(info.st_mode & 07777, mode_t(0444));
    }

    // Temporary files that writes cut short left beside the settings and the lists go when the
    // settings are opened; another program's stay, and so does one a writer may still be writing.
    void staleLeftoversGoAtOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        QVERIFY(writeFile(path, "[General]\nhasCompletedOnboarding=true\n"));
        const QString gone = QString::number(goneProcessId());
        const QStringList ours{"Quillo.conf." + gone + ".0000000001a2b.tmp",
            "Quillo.userPrompts.json." + gone + ".2lmx0k3j9x5b2.tmp",
            "Quillo.vocabularyWordsBackup.json." + gone + ".0000000000004.tmp"};
        const QStringList theirs{"Quillo.conf.tmp",
            "Quillo.conf." + QString::number(::getpid()) + ".00000000005e5.tmp"};
        for (const QString& name : ours + theirs) {
            QVERIFY(writeFile(dir.filePath(name), "half a write"));
            QVERIFY(makeOlder(dir.filePath(name), 3600));
        }
        QVERIFY(writeFile(dir.filePath("Quillo.vocabularyWordsBackup.json"), "\"kept\""));

        LogCapture log;
        UserDefaults defaults(path);
        QCOMPARE(log.containing("left by an interrupted write").size(), ours.size());
        QStringList left = filesIn(dir.path());
        for (const QString& name : theirs)
            QVERIFY2(left.removeOne(name), qPrintable(name));
        QCOMPARE(left, (QStringList{"Quillo.conf", "Quillo.vocabularyWordsBackup.json"}));
        QCOMPARE(defaults.boolValue(SettingsKeys::hasCompletedOnboarding), true);
    }

    void unreadableValuesAndFilesCountAsAbsent()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("Quillo.conf");
        QVERIFY(writeFile(path, "[General]\nhandWritten=plain words\ngood=[\"a\"]\n\x01\x02\xff garbage [[[\n=\n"));
        UserDefaults defaults(path);
        QVERIFY(!defaults.value("handWritten").isValid());
        QVERIFY(!defaults.stringValue("handWritten").has_value());
        // What could be read still is, and writing works afterwards.
        defaults.setInt("after", 1);
        QCOMPARE(defaults.intValue("after"), 1);
    }
};

QTEST_GUILESS_MAIN(TestUserDefaults)
#include "tst_userdefaults.moc"
