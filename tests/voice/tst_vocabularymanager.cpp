/*
 * Checks that `VocabularyManager` keeps words exactly as they were added and persists them as a
 * JSON array under `vocabularyWords`. Other managers over the same `UserDefaults` read the same
 * list. An unreadable stored value loads as an empty list, and it is copied to a backup key only
 * when the first new save would overwrite it.
 */
#include "UserDefaults.h"
#include "VocabularyManager.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

class TestVocabularyManager : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Rebuilt per test function and per data row over its own file, named from the function and
    // the data tag, such as "unreadableValueIsBackedUpBeforeItIsReplaced-not JSON.conf". No row
    // sees another row's value.
    std::unique_ptr<UserDefaults> m_defaults;

private slots:
    void init()
    {
        m_defaults = std::make_unique<UserDefaults>(
            m_dir.filePath(QString("%1-%2.conf").arg(QTest::currentTestFunction(), QTest::currentDataTag())));
    }

    void wordsAreKeptAsTypedAndSharedThroughTheStoredValue()
    {
        VocabularyManager window(*m_defaults);
        QVERIFY(window.words().isEmpty());
        // Five words are added, including a duplicate and a blank one. None is trimmed or
        // rejected, so five entries remain.
        for (const char* word : {"Quillo", "Quillo", "  padded  ", "   ", "Smith, Jr"})
            window.addWord(word);

        const QList<VocabularyWord> words = window.words();
        QCOMPARE(words.size(), 5);
        // Each id must be an upper-case hexadecimal UUID in groups of 8-4-4-4-12.
        static const QRegularExpression uuid("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$");
        for (const VocabularyWord& word : words)
            QVERIFY2(uuid.match(word.id).hasMatch(), qPrintable(word.id));
        // Duplicate words get distinct ids, so deleting by id removes only one of them.
        QVERIFY(words[0].id != words[1].id);

        // Stored as a data value holding the JSON array, in list order.
        const QJsonArray stored = QJsonDocument::fromJson(*m_defaults->dataValue("vocabularyWords")).array();
        QCOMPARE(stored.size(), 5);
        QCOMPARE(stored[2].toObject().value("word").toString(), QString("  padded  "));

        // Deleting the first "Quillo" leaves the second, whose id then leads the list seen by
        // another manager.
        window.deleteWord(words[0].id);
        VocabularyManager client(*m_defaults); // another owner sees the same list
        QCOMPARE(client.wordTexts(), (QStringList{"Quillo", "  padded  ", "   ", "Smith, Jr"}));
        QCOMPARE(client.words().first().id, words[1].id);
    }

    void unreadableValueIsBackedUpBeforeItIsReplaced_data()
    {
        QTest::addColumn<QByteArray>("stored");
        // A single entry without a word makes the whole value unreadable: the valid entry "B" is
        // not kept either.
        QTest::newRow("an entry without word") << QByteArray(R"([{"id":"A"},{"id":"B","word":"ok"}])");
        QTest::newRow("not JSON") << QByteArray("garbage");
        QTest::newRow("an object, not a list") << QByteArray(R"({"id":"A","word":"x"})");
    }

    void unreadableValueIsBackedUpBeforeItIsReplaced()
    {
        QFETCH(QByteArray, stored);
        m_defaults->setData("vocabularyWords", stored);
        // The exact stored text is taken before loading, so the backup can be compared with it
        // character for character.
        const QString raw = m_defaults->rawValue("vocabularyWords");

        VocabularyManager manager(*m_defaults);
        QVERIFY(manager.words().isEmpty());
        QVERIFY(!m_defaults->contains("vocabularyWordsBackup")); // loading writes nothing

        manager.addWord("fresh");
        // The first save is the point where the unreadable value would be lost, so the backup
        // appears then.
        QCOMPARE(m_defaults->stringValue("vocabularyWordsBackup"), raw);
        QCOMPARE(VocabularyManager(*m_defaults).wordTexts(), QStringList{"fresh"});

        // A later unreadable value never replaces the first backup.
        m_defaults->setData("vocabularyWords", "again broken");
        VocabularyManager second(*m_defaults);
        second.addWord("x");
        QCOMPARE(m_defaults->stringValue("vocabularyWordsBackup"), raw);
        QVERIFY(m_defaults->contains("vocabularyWordsBackup-2"));
    }
};

QTEST_GUILESS_MAIN(TestVocabularyManager)
#include "tst_vocabularymanager.moc"
