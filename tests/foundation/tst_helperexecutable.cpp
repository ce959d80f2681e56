/*
 * Checks how AppConfig finds helper programs and the audio module from the application's folder.
 * Each case builds a throwaway usr/bin and usr/libexec/quillo tree under a temporary root, sets
 * the files' modes, and compares the path returned with the one expected, or with an empty string
 * when nothing qualifies.
 */
#include "AppConfig.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Where Quillo finds the programs it starts and the module it loads: a build tree keeps them beside
// the application, an installed tree in libexec/quillo beside bin. Installed, programs are executable
// and the module is not (a library's mode, 0644).
class TestHelperExecutable : public QObject {
    Q_OBJECT
private slots:
    // Each row gives the files made executable, the files left with writeFile's mode, and the
    // expected path relative to the root; an empty expectation means no helper is found.
    void found_data()
    {
        QTest::addColumn<QStringList>("executables");
        QTest::addColumn<QStringList>("plainFiles");
        QTest::addColumn<QString>("expected");
        const QString beside = QStringLiteral("usr/bin/quillo-editor");
        const QString installed = QStringLiteral("usr/libexec/quillo/quillo-editor");
        QTest::newRow("build tree") << QStringList{beside} << QStringList() << beside;
        QTest::newRow("installed") << QStringList{installed} << QStringList() << installed;
        // When both places hold an executable, the one in the application's own folder is
        // returned.
        QTest::newRow("beside wins") << QStringList{beside, installed} << QStringList() << beside;
        QTest::newRow("not executable") << QStringList() << QStringList{beside, installed} << QString();
        // A plain file beside the application does not stop the search: the installed executable
        // is still found.
        QTest::newRow("a non-executable one beside is passed over")
            << QStringList{installed} << QStringList{beside} << installed;
        QTest::newRow("none") << QStringList() << QStringList() << QString();
    }

    void found()
    {
        QFETCH(QStringList, executables);
        QFETCH(QStringList, plainFiles);
        QFETCH(QString, expected);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
        // Every file is written first, and only the executables then get owner read, write and
        // execute, so plain files keep whatever mode writeFile gives.
        for (const QString& file : plainFiles + executables)
            QVERIFY(writeFile(root.filePath(file), "#!/bin/sh\n"));
        for (const QString& file : executables)
            QVERIFY(QFile::setPermissions(root.filePath(file), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        // The application folder passed is root/usr/bin, so the installed place is reached as the
        // sibling libexec/quillo under usr.
        const QString found = AppConfig::helperExecutable(QStringLiteral("quillo-editor"),
            root.filePath(QStringLiteral("usr/bin")));
        // Expected paths are made absolute inside the temporary root; an empty expectation stays
        // empty.
        QCOMPARE(found, expected.isEmpty() ? QString() : root.filePath(expected));
    }

    void libraryFound_data()
    {
        QTest::addColumn<QString>("module");
        QTest::addColumn<QFile::Permissions>("mode");
        QTest::addColumn<bool>("found");
        // Owner read and write plus group and other read. The second mode adds only the owner's
        // execute bit, so a module is found whether or not it is executable.
        const auto library = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        const auto executable = library | QFile::ExeOwner;
        QTest::newRow("installed, 0644") << QStringLiteral("usr/libexec/quillo/quillo-audio.so") << library << true;
        QTest::newRow("build tree, 0755") << QStringLiteral("usr/bin/quillo-audio.so") << executable << true;
        // usr/lib is neither beside bin nor under libexec/quillo, so the module there is not
        // found.
        QTest::newRow("elsewhere") << QStringLiteral("usr/lib/quillo-audio.so") << library << false;
    }

    void libraryFound()
    {
        QFETCH(QString, module);
        QFETCH(QFile::Permissions, mode);
        QFETCH(bool, found);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
        QVERIFY(writeFile(root.filePath(module),
            "\x7f"
            "ELF"));
        QVERIFY(QFile::setPermissions(root.filePath(module), mode));

        const QString folder = root.filePath(QStringLiteral("usr/bin"));
        QCOMPARE(AppConfig::helperLibrary(QStringLiteral("quillo-audio.so"), folder),
            found ? root.filePath(module) : QString());
    }

    // A folder of that name is no module.
    void libraryIsAFile()
    {
        QTemporaryDir root;
        // A directory created under the module's installed name must not be returned as the
        // module.
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/libexec/quillo/quillo-audio.so")));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
        QCOMPARE(AppConfig::helperLibrary(QStringLiteral("quillo-audio.so"), root.filePath(QStringLiteral("usr/bin"))),
            QString());
    }
};

QTEST_GUILESS_MAIN(TestHelperExecutable)
#include "tst_helperexecutable.moc"
