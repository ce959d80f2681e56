/*
 * Tests the prompt store over one settings file per case, each named by freshPath so no two cases
 * share a file. The store is built over a UserDefaults and reads the prompts key when it is made.
 * The cases expect 24 built-in prompts when the key is absent or unreadable, and expect nothing
 * written until a save or a removal. restartCopy puts the settings file and the list's side file
 * under a new name, so a second store reads them as a later run would. Unreadable values are
 * expected under backupKey first, then under backupKey plus a "-2" suffix.
 */
#include "UserDefaults.h"
#include "UserPromptsManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// The prompt store: built-ins while nothing is stored, the stored list kept in its order through a
// restart, and a stored value that cannot be read kept as a backup before a save replaces it.
class TestUserPrompts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counter behind freshPath; it is incremented before use, so the first name carries 1 and each
    // later call gives a number not used before in this run.
    int m_files = 0;

    // Only a name is made here; the file appears when something first writes it, inside the
    // temporary directory, which is removed with the test object.
    QString freshPath() { return m_dir.filePath(QStringLiteral("Quillo-%1.conf").arg(++m_files)); }

    // QSettings caches a file per process, so a restart reads a copy under a new name.
    QString restartCopy(const QString& path)
    {
        // The copy takes the next counter value, so its name has never been opened in this process
        // and nothing cached for the old name can be read back.
        const QString copy = freshPath();
        QFile::copy(path, copy);
        // The list's own file goes along.
        const auto listFile = [](const QString& conf) {
            // Side-file name: the directory, the base name without its last extension, a dot, the
            // prompts key and ".json"; for example dir/X-3.conf with key K gives dir/X-3.K.json.
            return QFileInfo(conf).absolutePath() + '/' + QFileInfo(conf).completeBaseName() + '.'
                + UserPromptsManager::promptsKey + ".json";
        };
        QFile::copy(listFile(path), listFile(copy));
        return copy;
    }

    // extra is pasted in raw after symbolName, so a non-empty one must begin with a comma to keep
    // the object valid JSON.
    static QString storedPrompt(const QString& id, const QString& title, const char* extra = "")
    {
        return QStringLiteral("{\"id\":\"%1\",\"title\":\"%2\",\"description\":\"Do it.\",\"symbolName\":\"flag\"%3}")
            .arg(id, title, QString::fromLatin1(extra));
    }

private slots:
    void builtInsWhileNothingIsStored()
    {
        // Both stores below share one defaults object that has never had the prompts key written.
        UserDefaults defaults(freshPath());
        UserPromptsManager first(defaults);
        UserPromptsManager second(defaults);
        const QList<UserPrompt>& prompts = first.userPrompts();
        // The first, tenth and last built-ins are checked by title and symbol, which pins the
        // table's order as well as its size.
        QCOMPARE(prompts.size(), 24);
        QCOMPARE(prompts.first().title, QString("Fix Grammar"));
        QCOMPARE(prompts.first().symbolName, QString("character.cursor.ibeam"));
        QCOMPARE(prompts.at(9).title, QString("Translate to German"));
        QCOMPARE(prompts.at(9).symbolName, QString("flag"));
        QCOMPARE(prompts.last().title, QString("Make More Selling"));
        // The built-in text is not plain ASCII: index 4's description holds U+2019, a right single
        // quotation mark.
        QVERIFY(prompts.at(4).description.contains(QChar(0x2019)));
        // Same table, ids of their own; loading writes nothing.
        QCOMPARE(second.userPrompts().at(3).description, prompts.at(3).description);
        QVERIFY(second.userPrompts().first().id != prompts.first().id);
        QVERIFY(!defaults.contains(UserPromptsManager::promptsKey));
    }

    // Each row stores a raw string under the key; count is the list size the store must report,
    // and -1 means the whole value is rejected and the built-ins shown instead.
    void storedValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("count"); // -1: the built-ins
        const QString id = QStringLiteral("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9");
        // An empty array is a readable list of zero prompts, not a reason to show the built-ins.
        QTest::newRow("empty array") << "[]" << 0;
        // Both prompts share one id; the row expects duplicates to be kept as stored.
        QTest::newRow("two prompts") << "[" + storedPrompt(id, "A") + "," + storedPrompt(id, "B") + "]" << 2;
        // Ids are accepted in lower case; the braced row below is rejected, so only the bare form
        // is read.
        QTest::newRow("lower-case id") << "[" + storedPrompt(id.toLower(), "A") + "]" << 1;
        // An unknown key is passed over rather than failing the whole list.
        QTest::newRow("extra key") << "[" + storedPrompt(id, "A", ",\"color\":\"red\"") + "]" << 1;
        // One bad entry rejects the whole list: the first, valid prompt is not kept on its own.
        QTest::newRow("missing symbolName")
            << "[" + storedPrompt(id, "A") + ",{\"id\":\"" + id + "\",\"title\":\"B\",\"description\":\"x\"}]" << -1;
        QTest::newRow("braced id") << "[" + storedPrompt("{" + id + "}", "A") + "]" << -1;
        QTest::newRow("not an id") << "[" + storedPrompt("hello", "A") + "]" << -1;
        // Type is checked, not only presence: a numeric title makes the list unreadable.
        QTest::newRow("title of another type")
            << "[{\"id\":\"" + id + "\",\"title\":7,\"description\":\"x\",\"symbolName\":\"flag\"}]" << -1;
        QTest::newRow("object, not array") << storedPrompt(id, "A") << -1;
        QTest::newRow("not JSON") << "[{broken" << -1;
    }

    void storedValues()
    {
        QFETCH(QString, stored);
        QFETCH(int, count);
        UserDefaults defaults(freshPath());
        // Written before the store exists, so it is exactly what the store's construction reads.
        defaults.setString(UserPromptsManager::promptsKey, stored);
        UserPromptsManager store(defaults);
        // Unreadable means 24 built-ins with the flag set; readable means the exact count with the
        // flag clear.
        if (count < 0) {
            QCOMPARE(store.userPrompts().size(), 24);
            QVERIFY(store.storedValueWasUnreadable());
        } else {
            QCOMPARE(store.userPrompts().size(), count);
            QVERIFY(!store.storedValueWasUnreadable());
        }
        // Loading never rewrites what is stored.
        QCOMPARE(defaults.stringValue(UserPromptsManager::promptsKey), stored);
    }

    void listSurvivesRestartInOrder()
    {
        const QString path = freshPath();
        QList<UserPrompt> saved;
        {
            UserDefaults defaults(path);
            UserPromptsManager store(defaults);
            QList<UserPrompt> prompts = store.userPrompts();
            // The last built-in, index 23, goes to the front, so the order after the reload can be
            // checked by the first title.
            prompts.move(23, 0);
            // Quotes, a backslash and a newline in the description must come back unchanged after
            // being stored as JSON text.
            prompts.append(UserPrompt("Duplicate", "second \"quoted\" \\ line\nbreak", "flag"));
            prompts.append(UserPrompt("Duplicate", "third", "bolt"));
            store.setUserPrompts(prompts);
            // Saved before the scope ends and the first UserDefaults goes away.
            store.savePrompts();
            // Taken after the save, so the expectation holds whatever the store kept, ids
            // included.
            saved = store.userPrompts();
        }
        // reread opens the copy's path, so what it reads comes from the files on disk.
        UserDefaults reread(restartCopy(path));
        const QString raw = *reread.stringValue(UserPromptsManager::promptsKey);
        // The stored text holds the first prompt's id in upper case and without braces.
        QVERIFY(raw.contains(saved.first().id.toString(QUuid::WithoutBraces).toUpper()));
        UserPromptsManager store(reread);
        QCOMPARE(store.userPrompts(), saved);
        QCOMPARE(store.userPrompts().first().title, QString("Make More Selling"));
        // Two prompts are titled "Duplicate"; promptWithTitle must give the earlier one, index 24
        // ("second..."), not the one described as "third".
        QCOMPARE(store.promptWithTitle("Duplicate")->description, saved.at(24).description);
    }

    void unreadableValueIsKeptBeforeSave()
    {
        UserDefaults defaults(freshPath());
        const QString first = QStringLiteral("[{\"title\": \"my own prompt, half written");
        defaults.setString(UserPromptsManager::promptsKey, first);
        {
            UserPromptsManager store(defaults);
            // Removing index 0 from the built-ins makes the store save, which must back up the
            // unreadable value first.
            store.removePrompt(0);
        }
        QCOMPARE(defaults.stringValue(UserPromptsManager::backupKey), first);
        // A new store reads the saved list: 24 built-ins less the removed one gives 23.
        QCOMPARE(UserPromptsManager(defaults).userPrompts().size(), 23);

        // A second unreadable value never replaces the first backup.
        const QString second = QStringLiteral("{\"another\": \"broken list\"}");
        defaults.setString(UserPromptsManager::promptsKey, second);
        // Saving over a second unreadable value: backupKey is taken, so this one goes under the
        // "-2" key.
        UserPromptsManager(defaults).savePrompts();
        QCOMPARE(defaults.stringValue(UserPromptsManager::backupKey), first);
        QCOMPARE(defaults.stringValue(UserPromptsManager::backupKey + "-2"), second);

        // A readable value is no reason for a backup.
        UserPromptsManager(defaults).savePrompts();
        // The key now holds the readable list saved just before, so this save makes no "-3"
        // backup.
        QVERIFY(!defaults.contains(UserPromptsManager::backupKey + "-3"));
    }

    // Saved is said only once the list is on disk; where it cannot be written, the store says so
    // and keeps the list for this run.
    void saveIsToldOnlyOnceWritten()
    {
        // A directory of its own, so its settings folder can be swapped for a plain file without
        // touching other cases.
        QTemporaryDir dir;
        const QString folder = dir.filePath("settings");
        UserDefaults defaults(folder + "/Quillo.conf");
        UserPromptsManager store(defaults);
        QSignalSpy saved(&store, &UserPromptsManager::promptsSaved);
        QSignalSpy failed(&store, &UserPromptsManager::saveFailed);
        store.removePrompt(0);
        // QTRY_ waits, since the signal may come after removePrompt returns; a writable folder
        // gives exactly one promptsSaved and no saveFailed.
        QTRY_COMPARE(saved.count(), 1);
        QCOMPARE(failed.count(), 0);

        // The folder becomes a file: nothing can be written there, even by root.
        QVERIFY(QDir(folder).removeRecursively());
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // This removal cannot reach disk: it must bring one saveFailed and leave promptsSaved at
        // 1.
        store.removePrompt(0);
        QTRY_COMPARE(failed.count(), 1);
        QCOMPARE(saved.count(), 1);
        // A new store over the same defaults still sees 22, the list after both removals (24 - 2),
        // though the second one never reached disk.
        QCOMPARE(UserPromptsManager(defaults).userPrompts().size(), 22);
    }

    void handWrittenValueIsKeptBeforeSave()
    {
        const QString path = freshPath();
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A hand-written value that is not JSON; the store must show the built-ins and, on
            // save, keep this text as the backup.
            file.write("[General]\nuserPrompts=my own list\n");
        }
        UserDefaults defaults(path);
        UserPromptsManager store(defaults);
        QCOMPARE(store.userPrompts().size(), 24);
        store.savePrompts();
        QCOMPARE(defaults.stringValue(UserPromptsManager::backupKey), QString("my own list"));
    }

    // index is the removePrompt argument; -1 and 24, one past the last built-in, change nothing
    // and write nothing, while 0 and 23 each leave 23 prompts stored.
    void removePrompt_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("storedCount"); // -1: nothing written
        QTest::addColumn<QString>("firstTitle");
        QTest::newRow("-1") << -1 << -1 << "Fix Grammar";
        QTest::newRow("count") << 24 << -1 << "Fix Grammar";
        QTest::newRow("first") << 0 << 23 << "Improve Writing";
        // Removing the last built-in leaves "Fix Grammar" first.
        QTest::newRow("last") << 23 << 23 << "Fix Grammar";
    }

    void removePrompt()
    {
        QFETCH(int, index);
        QFETCH(int, storedCount);
        QFETCH(QString, firstTitle);
        UserDefaults defaults(freshPath());
        UserPromptsManager store(defaults);
        store.removePrompt(index);
        QCOMPARE(store.userPrompts().first().title, firstTitle);
        if (storedCount < 0) {
            QCOMPARE(store.userPrompts().size(), 24);
            QVERIFY(!defaults.contains(UserPromptsManager::promptsKey));
        } else {
            // The stored value is read back as JSON, and its array length is compared with the
            // expected count.
            const QJsonDocument stored = QJsonDocument::fromJson(
                defaults.stringValue(UserPromptsManager::promptsKey)->toUtf8());
            QCOMPARE(stored.array().size(), storedCount);
        }
    }
};

QTEST_GUILESS_MAIN(TestUserPrompts)
#include "tst_userprompts.moc"
