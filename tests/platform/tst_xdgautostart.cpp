#include "XdgAutostart.h"
#include "NormalUser.h"
#include "SmallFileSystem.h"
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>


namespace {

// Made before main, while the process has one thread.
const SmallFileSystem smallDisk(64 * 1024);

int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

class TestXdgAutostart : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        m_home.reset(new QTemporaryDir);
        QVERIFY(m_home->isValid());
    }

    void cleanup()
    {
        // A folder made read-only must become removable again.
        QFile::setPermissions(folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void onAndOff()
    {
        const QString executable = QStringLiteral("/opt/quillo/bin/quillo");
        XdgAutostart autostart(folder(), executable);
        QCOMPARE(autostart.entryPath(), folder() + QStringLiteral("/quillo.desktop"));
        QVERIFY(!autostart.isEnabled());

        // The folder need not exist yet.
        QCOMPARE(autostart.setEnabled(true), QString());
        QVERIFY(autostart.isEnabled());
        QCOMPARE(readFile(autostart.entryPath()), XdgAutostart::entryFor(executable));
        QCOMPARE(filesIn(folder()), QStringList{QStringLiteral("quillo.desktop")});

        QCOMPARE(autostart.setEnabled(false), QString());
        QVERIFY(!autostart.isEnabled());
        QCOMPARE(filesIn(folder()), QStringList());
        QCOMPARE(autostart.setEnabled(false), QString()); // nothing left to remove is no failure

        // What counts is the disk now, whoever changed it.
        QVERIFY(writeFile(autostart.entryPath(), XdgAutostart::entryFor(executable)));
        QVERIFY(autostart.isEnabled());
        QVERIFY(QFile::remove(autostart.entryPath()));
        QVERIFY(!autostart.isEnabled());
    }

    void entriesWrittenByOthers_data()
    {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("enabled");
        const QByteArray head = "[Desktop Entry]\nType=Application\nName=Quillo\nExec=/usr/bin/quillo\n";
        QTest::newRow("plain") << head << true;
        QTest::newRow("hidden (deleted by the user)") << head + "Hidden=true\n" << false;
        QTest::newRow("switched off by GNOME") << head + "X-GNOME-Autostart-enabled=false\n" << false;
        QTest::newRow("hidden=false") << head + "Hidden=false\n" << true;
        QTest::newRow("keys of another group do not count")
            << head + "[Desktop Action x]\nHidden=true\nX-GNOME-Autostart-enabled=false\n"
            << true;
        QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\nName=Quillo\n") << false;
        QTest::newRow("empty file") << QByteArray() << false;
    }

    void entriesWrittenByOthers()
    {
        QFETCH(QByteArray, entry);
        QFETCH(bool, enabled);
        XdgAutostart autostart(folder(), QStringLiteral("/usr/bin/quillo"));
        QVERIFY(writeFile(autostart.entryPath(), entry));
        QCOMPARE(autostart.isEnabled(), enabled);
        // Switching on replaces whatever was there with a working entry.
        QCOMPARE(autostart.setEnabled(true), QString());
        QVERIFY(autostart.isEnabled());
    }

    // Each of these makes the entry impossible to write: the change fails with a reason, and
    // nothing is left behind, not even a temporary file.
    void folderThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("read-only folder") << QStringLiteral("read-only");
        QTest::newRow("a file where the folder goes") << QStringLiteral("file");
        QTest::newRow("a folder where the entry goes") << QStringLiteral("entry is a folder");
    }

    void folderThatCannotBeWritten()
    {
        QFETCH(QString, obstacle);
        XdgAutostart autostart(folder(), QStringLiteral("/usr/bin/quillo"));
        if (obstacle == QLatin1String("read-only")) {
            QVERIFY(QDir().mkpath(folder()));
            QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
        } else if (obstacle == QLatin1String("file")) {
            QVERIFY(writeFile(folder(), "not a folder"));
        } else {
            QVERIFY(QDir().mkpath(autostart.entryPath()));
        }
        const QStringList before = filesIn(folder());

        // As a normal user: permission bits do not stop root.
        QVERIFY(giveToNormalUser(m_home->path()));
        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            if (autostart.setEnabled(true).isEmpty())
                return "a failed write must be reported";
            return autostart.isEnabled() ? "on after a failed write" : QByteArray();
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        QCOMPARE(filesIn(folder()), before);
    }

    // A full disk: switching on fails with a reason and the entry there stays byte for byte (here
    // one GNOME switched off), with nothing left beside it.
    void fullDiskKeepsTheEntry()
    {
        if (smallDisk.path().isEmpty())
            QSKIP(qPrintable("no small file system to fill: " + smallDisk.whyNot()));
        smallDisk.clear();
        const auto cleared = qScopeGuard([] { smallDisk.clear(); });
        XdgAutostart autostart(smallDisk.path() + "/autostart", QStringLiteral("/usr/bin/quillo"));
        const QByteArray off = XdgAutostart::entryFor("/usr/bin/quillo").replace("enabled=true", "enabled=false");
        QVERIFY(writeFile(autostart.entryPath(), off));
        QVERIFY(smallDisk.fill());

        QVERIFY(!autostart.setEnabled(true).isEmpty());
        QCOMPARE(readFile(autostart.entryPath()), off);
        QCOMPARE(filesIn(smallDisk.path() + "/autostart"), QStringList{"quillo.desktop"});
        QVERIFY(!autostart.isEnabled());
    }

    void failedRemovalKeepsTheEntry()
    {
        XdgAutostart autostart(folder(), QStringLiteral("/usr/bin/quillo"));
        QCOMPARE(autostart.setEnabled(true), QString());
        QVERIFY(QFile::setPermissions(folder(), QFile::ReadOwner | QFile::ExeOwner));
        // As a normal user: permission bits do not stop root.
        QVERIFY(giveToNormalUser(m_home->path()));
        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            if (autostart.setEnabled(false).isEmpty())
                return "a failed removal must be reported";
            return autostart.isEnabled() ? QByteArray() : "off after a failed removal";
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        QCOMPARE(readFile(autostart.entryPath()), XdgAutostart::entryFor(QStringLiteral("/usr/bin/quillo")));
    }

    // Turning launch at login off keeps what the entry's owner chose: a read-only entry stays as it
    // is and the user is told; through links the entry says Hidden=true where its owner keeps it
    // (the rest of it as it was) and every link stays a link; turning on again through them works.
    // As a normal user: permission bits do not stop root.
    void turningOffKeepsTheOwnersEntry_data()
    {
        QTest::addColumn<QStringList>("links"); // "a -> b" as written; "@" stands for the home
        QTest::addColumn<QString>("holder");    // where the entry really is
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<QByteArray>("entryOff"); // empty: left as it is, and the user told why

        const QByteArray mine = "[Desktop Entry]\nType=Application\nName=Quillo\n# from my dotfiles\n"
                                "Exec=/usr/bin/quillo --quiet\nX-GNOME-Autostart-Delay=5\n\n"
                                "[Desktop Action x]\nHidden=false\n";
        const QStringList chain{"dotfiles/quillo.desktop -> @/store/quillo.desktop",
            "config/autostart/quillo.desktop -> ../../dotfiles/quillo.desktop"};
        QTest::newRow("read-only entry") << QStringList{} << "config/autostart/quillo.desktop" << 0444 << mine
                                         << QByteArray();
        QTest::newRow("read-only at the end of a chain of links")
            << chain << "store/quillo.desktop" << 0444 << mine << QByteArray();
        QTest::newRow("a chain of links") << chain << "store/quillo.desktop" << 0644 << mine
                                          << QByteArray(mine).replace("Delay=5\n", "Delay=5\nHidden=true\n");
        QTest::newRow("a link to an entry that says Hidden=false")
            << QStringList{"config/autostart/quillo.desktop -> @/store/quillo.desktop"} << "store/quillo.desktop"
            << 0600 << XdgAutostart::entryFor("/usr/bin/quillo") + "Hidden=false\n"
            << XdgAutostart::entryFor("/usr/bin/quillo") + "Hidden=true\n";
        QTest::newRow("a link to an entry without a last line break")
            << QStringList{"config/autostart/quillo.desktop -> @/store/quillo.desktop"} << "store/quillo.desktop"
            << 0600 << QByteArray("[Desktop Entry]\nExec=quillo")
            << QByteArray("[Desktop Entry]\nExec=quillo\nHidden=true\n");
    }
    void turningOffKeepsTheOwnersEntry()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, holder);
        QFETCH(int, mode);
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, entryOff);
        const QString home = m_home->path();
        const QString held = m_home->filePath(holder);
        QVERIFY(writeFile(held, entry));
        makeLinks(links);
        QVERIFY(::chmod(QFile::encodeName(held).constData(), mode_t(mode)) == 0);
        const QHash<QString, QString> linksBefore = linksIn(home);
        QVERIFY(giveToNormalUser(home));
        XdgAutostart autostart(folder(), QStringLiteral("/usr/bin/quillo"));
        QVERIFY(autostart.isEnabled());

        switchAsNormalUser(autostart, false, !entryOff.isEmpty());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readFile(held), entryOff.isEmpty() ? entry : entryOff);
        QCOMPARE(modeOf(held), mode);
        QCOMPARE(linksIn(home), linksBefore);
        QCOMPARE(filesIn(QFileInfo(held).absolutePath()), QStringList{QFileInfo(held).fileName()});
        if (entryOff.isEmpty())
            return;

        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            if (const QString error = autostart.setEnabled(true); !error.isEmpty())
                return error.toUtf8();
            return autostart.isEnabled() ? QByteArray() : "still off after turning on";
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        QVERIFY(!readFile(held).contains("Hidden=true"));
        QCOMPARE(modeOf(held), mode);
        QCOMPARE(linksIn(home), linksBefore);
    }

    // Turning launch at login on again turns the entry on where it was turned off (by us through
    // links, or by the desktop) and keeps every other line of it: the owner's Exec wrapper, a delay,
    // comments, other groups, line ends; links stay links and the mode stays. A read-only entry is
    // left as it is and the user is told. As a normal user: permission bits do not stop root.
    void turningOnKeepsTheOwnersEntry_data()
    {
        QTest::addColumn<QStringList>("links"); // "a -> b" as written; "@" stands for the home
        QTest::addColumn<QString>("holder");    // where the entry really is
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("entry");   // empty: there is none at the end of the links
        QTest::addColumn<QByteArray>("entryOn"); // empty: left as it is, and the user told why

        const QByteArray mine = "[Desktop Entry]\nType=Application\nName=Quillo\n# from my dotfiles\n"
                                "Exec=env QT_SCALE_FACTOR=1.25 /usr/bin/quillo --quiet\nX-GNOME-Autostart-Delay=5\n"
                                "Hidden=true\n\n[Desktop Action x]\nHidden=true\n";
        const QByteArray mineOn = QByteArray(mine).replace("Delay=5\nHidden=true\n", "Delay=5\n");
        const QString plain = "config/autostart/quillo.desktop";
        const QStringList link{"config/autostart/quillo.desktop -> @/store/quillo.desktop"};
        const QStringList chain{"dotfiles/quillo.desktop -> @/store/quillo.desktop",
            "config/autostart/quillo.desktop -> ../../dotfiles/quillo.desktop"};
        const QString store = "store/quillo.desktop";

        QTest::newRow("plain, hidden") << QStringList{} << plain << 0640 << mine << mineOn;
        QTest::newRow("plain, switched off by GNOME, Hidden=false")
            << QStringList{} << plain << 0600
            << QByteArray(mine).replace("Hidden=true\n\n", "Hidden=false\nX-GNOME-Autostart-enabled=false\n\n")
            << QByteArray(mine).replace("Hidden=true\n\n", "Hidden=false\nX-GNOME-Autostart-enabled=true\n\n");
        QTest::newRow("a link, hidden") << link << store << 0644 << mine << mineOn;
        QTest::newRow("a chain of links, hidden, CRLF lines")
            << chain << store << 0600 << QByteArray(mine).replace("\n", "\r\n")
            << QByteArray(mineOn).replace("\n", "\r\n");
        QTest::newRow("a chain of links, hidden, no Exec")
            << chain << store << 0600 << QByteArray("[Desktop Entry]\nName=Mine\nHidden=true\n# end\n")
            << QByteArray("[Desktop Entry]\nName=Mine\nType=Application\nExec=/usr/bin/quillo\n# end\n");
        QTest::newRow("a chain of links with no entry at its end")
            << chain << store << 0600 << QByteArray() << XdgAutostart::entryFor("/usr/bin/quillo");
        QTest::newRow("read-only entry") << QStringList{} << plain << 0444 << mine << QByteArray();
        QTest::newRow("read-only at the end of a chain of links") << chain << store << 0444 << mine << QByteArray();
    }
    void turningOnKeepsTheOwnersEntry()
    {
        QFETCH(QStringList, links);
        QFETCH(QString, holder);
        QFETCH(int, mode);
        QFETCH(QByteArray, entry);
        QFETCH(QByteArray, entryOn);
        const QString home = m_home->path();
        const QString held = m_home->filePath(holder);
        QVERIFY(QDir().mkpath(QFileInfo(held).absolutePath()));
        if (!entry.isEmpty()) {
            QVERIFY(writeFile(held, entry));
            QVERIFY(::chmod(QFile::encodeName(held).constData(), mode_t(mode)) == 0);
        }
        makeLinks(links);
        const QHash<QString, QString> linksBefore = linksIn(home);
        QVERIFY(giveToNormalUser(home));
        XdgAutostart autostart(folder(), QStringLiteral("/usr/bin/quillo"));
        QVERIFY(!autostart.isEnabled());

        switchAsNormalUser(autostart, true, !entryOn.isEmpty());
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(readFile(held), entryOn.isEmpty() ? entry : entryOn);
        QCOMPARE(modeOf(held), entry.isEmpty() ? 0600 : mode);
        QCOMPARE(linksIn(home), linksBefore);
        QCOMPARE(filesIn(QFileInfo(held).absolutePath()), QStringList{QFileInfo(held).fileName()});
    }

    // What interrupted writes of the entry left beside it (at the end of its links) goes when
    // Quillo starts, as the other stores' leftovers do; a user's copy stays.
    void leftoversOfTheEntryGo_data()
    {
        QTest::addColumn<QString>("link"); // where the entry is linked from; empty: no link
        QTest::newRow("in the autostart folder") << QString();
        QTest::newRow("beside the end of a link") << "store/quillo.desktop";
    }
    void leftoversOfTheEntryGo()
    {
        QFETCH(QString, link);
        const QString entry = folder() + "/quillo.desktop";
        const QString held = link.isEmpty() ? entry : m_home->filePath(link);
        QVERIFY(writeFile(held, XdgAutostart::entryFor("/usr/bin/quillo")));
        if (!link.isEmpty())
            QVERIFY(QDir().mkpath(folder()) && QFile::link(held, entry));
        const QString there = QFileInfo(held).absolutePath() + '/';
        const QString ours = there + "quillo.desktop." + QString::number(goneProcessId()) + ".0k3j9x5b2m7qa.tmp";
        const QString users = there + "quillo.desktop.20241201.backup.tmp";
        for (const QString& file : {ours, users}) {
            QVERIFY(writeFile(file, "[Desktop Entry]\n"));
            QVERIFY(makeOlder(file, 3600));
        }

        XdgAutostart autostart(folder(), QStringLiteral("/usr/bin/quillo"));
        QVERIFY(!QFileInfo::exists(ours));
        QVERIFY(QFileInfo::exists(users));
        QVERIFY(autostart.isEnabled());
    }

    // The Exec key as the desktop reads it: the file's value escapes first (\\ is one backslash),
    // then the Exec quoting, where a double-quoted word escapes " ` $ and \ with a backslash and
    // %% is a literal percent sign.
    void execQuoting_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("plain") << "/usr/bin/quillo"
                               << "/usr/bin/quillo";
        QTest::newRow("spaces") << "/home/ann/My Apps/quillo"
                                << "\"/home/ann/My Apps/quillo\"";
        QTest::newRow("apostrophe and shell characters") << "/opt/it's (new) & fine;/quillo"
                                                         << "\"/opt/it's (new) & fine;/quillo\"";
        QTest::newRow("characters escaped inside quotes") << "/opt/a\"b`c$d\\e/quillo"
                                                          << "\"/opt/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e/quillo\"";
        QTest::newRow("percent") << "/opt/100%/quillo"
                                 << "/opt/100%%/quillo";
        QTest::newRow("tab and newline") << "/opt/a\tb\nc/quillo"
                                         << "\"/opt/a\\tb\\nc/quillo\"";
        QTest::newRow("non-ASCII") << "/home/zoë/quillo"
                                   << "/home/zoë/quillo";
    }

    void execQuoting()
    {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        QCOMPARE(XdgAutostart::execValue(program), exec);
        // One line, whatever the path holds.
        const QByteArray entry = XdgAutostart::entryFor(program);
        QVERIFY(entry.contains("\nExec=" + exec.toUtf8() + "\n"));
    }

    void entryContents()
    {
        const QByteArray entry = XdgAutostart::entryFor(QStringLiteral("/home/ann/My Apps/quillo"));
        QVERIFY(entry.startsWith("[Desktop Entry]\n"));
        for (const QByteArray& line :
            {QByteArray("Type=Application"), QByteArray("Name=Quillo"), QByteArray("Exec=\"/home/ann/My Apps/quillo\""),
                QByteArray("Terminal=false"), QByteArray("Icon=quillo")})
            QVERIFY2(entry.split('\n').contains(line), line.constData());
        QVERIFY(!entry.contains("Hidden=true"));
    }

    void defaultFolderFollowsXdgConfigHome()
    {
        // The test runs with XDG_CONFIG_HOME set to its private home.
        QCOMPARE(XdgAutostart::defaultFolder(), qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart"));
    }

private:
    // Launch at login switched on or off as a normal user (the entry is then as asked only when it
    // `changes`); what the user is told: nothing when it changed, else that the entry is read-only,
    // by its path.
    static void switchAsNormalUser(XdgAutostart& autostart, bool enabled, bool changes)
    {
        const QByteArray answer = asNormalUser([&]() -> QByteArray {
            const QByteArray told = autostart.setEnabled(enabled).toUtf8();
            return told + '\n' + (autostart.isEnabled() ? "on" : "off");
        });
        const QByteArray expected = enabled == changes ? "on" : "off";
        QVERIFY2(answer.endsWith('\n' + expected), answer.constData());
        const QString told = QString::fromUtf8(answer.chopped(expected.size() + 1));
        if (changes) {
            QCOMPARE(told, QString());
            return;
        }
        QVERIFY2(told.contains(QDir::toNativeSeparators(autostart.entryPath())), qPrintable(told));
        QVERIFY2(told.contains("read-only"), qPrintable(told));
    }

    // Each "a -> b" of `links` made, its folder too; "@" in b stands for the home.
    void makeLinks(const QStringList& links)
    {
        for (const QString& line : links) {
            const QStringList link = line.split(" -> ");
            QVERIFY(QDir().mkpath(QFileInfo(m_home->filePath(link.first())).absolutePath()));
            QVERIFY(QFile::link(QString(link.last()).replace('@', m_home->path()), m_home->filePath(link.first())));
        }
    }

    QString folder() const { return m_home->filePath(QStringLiteral("config/autostart")); }
    std::unique_ptr<QTemporaryDir> m_home;
};

QTEST_GUILESS_MAIN(TestXdgAutostart)
#include "tst_xdgautostart.moc"
