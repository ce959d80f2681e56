/*
 * Exercises SafeFile's writes on real files: following chains of symlinks to the file at their
 * end, refusing read-only or foreign files, failing on a full disk without harming the old file,
 * removing only stale temporaries of its own, and keeping the replaced file's mode. Fixtures are
 * built from one-line entries under a temporary folder. Most cases then check that every link is
 * unchanged and that no .tmp file is left anywhere in the tree. Cases that need another owner or a
 * normal user call the shared user helpers, and skip when not run as root.
 */
#include "SafeFile.h"
#include "NormalUser.h"
#include "SmallFileSystem.h"
#include "TestFiles.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <climits>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using SafeFile::Outcome;

namespace {

// Made before main, while the process has one thread.
const SmallFileSystem smallDisk(64 * 1024);

// Fixture files hold kOld and writes put kNew, so reading a file shows whether it was replaced.
const QByteArray kOld = "old settings\n";
const QByteArray kNew = "new settings\n";

// Uses lstat, so a link reports itself rather than its target. If the path does not exist, the
// zeroed struct comes back, with st_nlink 0.
struct stat statOf(const QString& path)
{
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return info;
}

// A fixture from lines: "a/b" a file holding kOld, "a/" a folder, "a -> b" a link as written ("@"
// stands for the fixture's root). Folders on the way are made.
bool build(const QString& root, const QStringList& entries)
{
    for (const QString& entry : entries) {
        // An entry holding " -> " splits into two parts: the link's path, then its target.
        const QStringList link = entry.split(" -> ");
        const QString path = root + '/' + link.first();
        // Parent folders are made first, so an entry never needs its folders listed before it.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // The link test runs before the trailing-slash test. The target is written as given with
        // only "@" replaced, so relative targets stay relative; the copy is needed because link is
        // const.
        const bool made = link.size() == 2 ? QFile::link(QString(link.last()).replace('@', root), path)
            : entry.endsWith('/')          ? QDir().mkpath(path)
                                           : writeFile(path, kOld);
        // Building stops at the first entry that cannot be made, so the case fails instead of
        // running on half a fixture.
        if (!made)
            return false;
    }
    return true;
}

QStringList temporariesIn(const QString& root)
{
    QStringList found;
    // Hidden and System are included so that dot-named temporaries and special entries such as
    // dangling links are counted too, in every subfolder.
    QDirIterator it(root, {"*.tmp"}, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    return found;
}

} // namespace

class TestSafeFile : public QObject {
    Q_OBJECT

private slots:
    // A link, or a chain of them, stays as it is: the file at its end gets the bytes.
    void writesTheFileAtTheEndOfItsLinks_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QString>("written");
        // An empty holder marks a row where the write must fail with an error.
        QTest::addColumn<QString>("holder"); // the file that then holds the bytes; none: the write fails
        QTest::newRow("plain file") << QStringList{"Quillo.conf"} << "Quillo.conf"
                                    << "Quillo.conf";
        QTest::newRow("a link") << QStringList{"real/settings.conf", "Quillo.conf -> real/settings.conf"}
                                << "Quillo.conf"
                                << "real/settings.conf";
        // The first link is absolute, through "@"; the second is relative and climbs with "..", so
        // both kinds are resolved in one chain.
        QTest::newRow("a chain of links, relative and absolute") << QStringList{"store/settings.ini",
            "dotfiles/quillo.conf -> @/store/settings.ini", "Quillo/Quillo.conf -> ../dotfiles/quillo.conf"}
                                                                 << "Quillo/Quillo.conf"
                                                                 << "store/settings.ini";
        QTest::newRow("a linked folder") << QStringList{"real/Quillo.conf", "Quillo -> real"} << "Quillo/Quillo.conf"
                                         << "real/Quillo.conf";
        // ".." counts from where the link really is, not from the path that led to it.
        QTest::newRow("a relative link met through a linked folder") << QStringList{"elsewhere/settings.conf",
            "elsewhere/config/Quillo.conf -> ../settings.conf", "config -> elsewhere/config"}
                                                                     << "config/Quillo.conf"
                                                                     << "elsewhere/settings.conf";
        // The link dangles into an existing folder, and the write must create the missing file
        // there instead of replacing the link.
        QTest::newRow("a link whose end is not made yet")
            << QStringList{"store/", "Quillo.conf -> store/settings.conf"} << "Quillo.conf"
            << "store/settings.conf";
        QTest::newRow("a loop of links") << QStringList{"Quillo.conf -> loop.conf", "loop.conf -> Quillo.conf"}
                                         << "Quillo.conf" << QString();
    }
    void writesTheFileAtTheEndOfItsLinks()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, written);
        QFETCH(QString, holder);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), fixture));
        // The links are recorded before the write and compared afterwards, proving that none was
        // replaced or retargeted.
        const QHash<QString, QString> links = linksIn(dir.path());

        QString error;
        const Outcome outcome = SafeFile::write(dir.filePath(written), kNew, {}, &error);
        if (holder.isEmpty()) {
            QCOMPARE(int(outcome), int(Outcome::failed));
            QVERIFY(!error.isEmpty());
        } else {
            QVERIFY2(outcome == Outcome::written, qPrintable(error));
            QCOMPARE(readFile(dir.filePath(holder)), kNew);
            // Because statOf does not follow links, this shows that the holder is still a regular
            // file and was not turned into a link.
            QVERIFY(S_ISREG(statOf(dir.filePath(holder)).st_mode));
        }
        QCOMPARE(linksIn(dir.path()), links);
        QCOMPARE(temporariesIn(dir.path()), QStringList());
    }

    // A file its owner made read-only (or one this user may not write) is refused, never replaced:
    // the folder's write bit alone would let the rename through. Checked as a normal user.
    void readOnlyFileIsKept_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("mode");
        // When set, the holder is handed back to root after the tree goes to the normal user.
        QTest::addColumn<bool>("othersFile");
        QTest::addColumn<bool>("refused");
        QTest::newRow("read-only") << QStringList{"Quillo.conf"} << "Quillo.conf" << 0444 << false << true;
        QTest::newRow("read-only at the end of a chain of links") << QStringList{"store/settings.ini",
            "dotfiles/quillo.conf -> @/store/settings.ini", "Quillo.conf -> dotfiles/quillo.conf"}
                                                                  << "store/settings.ini" << 0444 << false << true;
        QTest::newRow("another user's file") << QStringList{"Quillo.conf"} << "Quillo.conf" << 0644 << true << true;
        QTest::newRow("writable") << QStringList{"Quillo.conf"} << "Quillo.conf" << 0600 << false << false;
    }
    void readOnlyFileIsKept()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, holder);
        QFETCH(int, mode);
        QFETCH(bool, othersFile);
        QFETCH(bool, refused);
        // Handing a file to root requires running as root.
        if (othersFile && ::geteuid() != 0)
            QSKIP("making another user's file needs root");
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), fixture));
        const QString held = dir.filePath(holder);
        QVERIFY(::chmod(QFile::encodeName(held).constData(), mode_t(mode)) == 0);
        // The folder becomes the normal user's first, so its write bit would allow a rename; only
        // then is the holder given to root in the foreign-owner row.
        QVERIFY(giveToNormalUser(dir.path()));
        if (othersFile)
            QVERIFY(::chown(QFile::encodeName(held).constData(), 0, 0) == 0);
        // Inode, mode and owner are saved, because a replacement by rename would show a new inode
        // even with the same bytes.
        const struct stat before = statOf(held);

        const QString path = dir.filePath("Quillo.conf");
        // The lambda returns a description of the first check that failed; an empty result means
        // every check held.
        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            QString error;
            const Outcome outcome = SafeFile::write(path, kNew, {}, &error);
            if (outcome != (refused ? Outcome::readOnly : Outcome::written))
                return "outcome " + QByteArray::number(int(outcome)) + ": " + error.toUtf8();
            // A refusal must give a reason, and isReadOnly must report the same path as read-only
            // beforehand.
            if (refused && (error.isEmpty() || !SafeFile::isReadOnly(path)))
                return "a refusal without a reason, or one isReadOnly does not foresee";
            return {};
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        const struct stat after = statOf(held);
        QCOMPARE(readFile(held), refused ? kOld : kNew);
        if (refused) {
            // The same inode, mode and owner prove the file was left in place, not rewritten and
            // restored.
            QCOMPARE(after.st_ino, before.st_ino);
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_uid, before.st_uid);
        }
        QCOMPARE(temporariesIn(dir.path()), QStringList());
    }

    // A full disk: the write fails, says why, and the old file stays byte for byte.
    void failedWriteLeavesTheOldFile()
    {
        if (smallDisk.path().isEmpty())
            QSKIP(qPrintable("no small file system to fill: " + smallDisk.whyNot()));
        // The small file system is shared by every run, so it is emptied before the case and again
        // by the guard on any exit.
        smallDisk.clear();
        const auto cleared = qScopeGuard([] { smallDisk.clear(); });
        const QString path = smallDisk.path() + "/Quillo.conf";
        // 200 copies of the 13-byte kOld make 2600 bytes, written with replace before the disk is
        // filled.
        const QByteArray old = kOld.repeated(200);
        QString error;
        QVERIFY2(SafeFile::replace(path, old, &error), qPrintable(error));
        QVERIFY(smallDisk.fill());

        // 2000 copies of kNew, 26000 bytes, cannot fit on the filled disk.
        QCOMPARE(int(SafeFile::write(path, kNew.repeated(2000), {}, &error)), int(Outcome::failed));
        QVERIFY(!error.isEmpty());
        QCOMPARE(readFile(path), old);
        // Only the filler and the original file remain, so the failed write left no temporary
        // behind.
        QCOMPARE(filesIn(smallDisk.path()), (QStringList{".filler", "Quillo.conf"}));
    }

    // What interrupted writes left beside the file at the end of the links: only what is surely
    // ours and stale goes. Ours is "NAME.<pid>.<token>.tmp" as a write makes it: a process id the
    // system can give (below pid_max), written without leading zeros, and a token of 13 lowercase
    // base-36 digits (a 64-bit number).
    void removesOnlyOurStaleLeftovers_data()
    {
        // %gone: a process id no process has; %live: this process's; %last: the highest id the
        // system gives, %max: the first it does not (pid_max); %token: a token as a write makes it
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("fresh");
        QTest::addColumn<bool>("othersFile");
        QTest::addColumn<bool>("removed");
        QTest::newRow("ours, its writer gone") << "settings.conf.%gone.%token.tmp"
                                               << "file" << false << false << true;
        QTest::newRow("its writer still running") << "settings.conf.%live.%token.tmp"
                                                  << "file" << false << false << false;
        // The writer is gone, but the file is not aged, so it is still too recent to count as
        // stale.
        QTest::newRow("written a moment ago") << "settings.conf.%gone.%token.tmp"
                                              << "file" << true << false << false;
        QTest::newRow("another program's") << "settings.conf.tmp"
                                           << "file" << false << false << false;
        QTest::newRow("another program's, with a number") << "settings.conf.%gone.tmp"
                                                          << "file" << false << false << false;
        QTest::newRow("another file's") << "other.conf.%gone.%token.tmp"
                                        << "file" << false << false << false;
        // The name matches, but only a regular file is removed: a link or a folder with that name
        // stays.
        QTest::newRow("a link") << "settings.conf.%gone.%token.tmp"
                                << "link" << false << false << false;
        QTest::newRow("a folder") << "settings.conf.%gone.%token.tmp"
                                  << "folder" << false << false << false;
        QTest::newRow("another user's") << "settings.conf.%gone.%token.tmp"
                                        << "file" << false << true << false;
        // Names a writer of ours could not have made.
        QTest::newRow("a user's dated copy") << "settings.conf.20241201.backup.tmp"
                                             << "file" << false << false << false;
        QTest::newRow("a user's copy with a process id") << "settings.conf.%gone.backup.tmp"
                                                         << "file" << false << false << false;
        // pid_max itself is never handed out, so a name carrying it cannot come from one of these
        // writes.
        QTest::newRow("a process id the system never gives") << "settings.conf.%max.%token.tmp"
                                                             << "file" << false << false << false;
        // pid_max minus one is the highest valid process id, so that name still counts as ours.
        QTest::newRow("the highest process id") << "settings.conf.%last.%token.tmp"
                                                << "file" << false << false << true;
        QTest::newRow("a process id with a leading zero") << "settings.conf.0%gone.%token.tmp"
                                                          << "file" << false << false << false;
        QTest::newRow("a token a digit short") << "settings.conf.%gone.k3j9x5b2m7qa.tmp"
                                               << "file" << false << false << false;
        QTest::newRow("a token in capitals") << "settings.conf.%gone.0K3J9X5B2M7QA.tmp"
                                             << "file" << false << false << false;
        QTest::newRow("a token beyond 64 bits") << "settings.conf.%gone.zzzzzzzzzzzzz.tmp"
                                                << "file" << false << false << false;
    }
    void removesOnlyOurStaleLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(QString, kind);
        QFETCH(bool, fresh);
        QFETCH(bool, othersFile);
        QFETCH(bool, removed);
        if (othersFile && ::geteuid() != 0)
            QSKIP("making another user's file needs root");
        bool known = false;
        // The limit is read from procfs; known stays false when the file is missing or does not
        // hold a number.
        const qint64 pidMax = readFile("/proc/sys/kernel/pid_max").trimmed().toLongLong(&known);
        if (name.contains("%max") || name.contains("%last")) {
            if (!known)
                QSKIP("the system's pid_max cannot be read");
            // Signal 0 only probes for the process. If pid_max minus one is running, its leftover
            // would not be stale, so the row cannot be judged.
            if (::kill(pid_t(pidMax - 1), 0) == 0)
                QSKIP("a process has the highest process id");
        }
        QTemporaryDir dir;
        // Leftovers go in store/, beside the file at the end of the link, not beside the link
        // itself.
        QVERIFY(build(dir.path(), {"store/settings.conf", "Quillo.conf -> store/settings.conf"}));
        const QString leftover = dir.filePath("store/"
            + QString(name)
                  .replace("%gone", QString::number(goneProcessId()))
                  .replace("%live", QString::number(::getpid()))
                  .replace("%last", QString::number(pidMax - 1))
                  .replace("%max", QString::number(pidMax))
                  .replace("%token", "0k3j9x5b2m7qa"));
        QVERIFY(kind == "link"     ? QFile::link("settings.conf", leftover)
                : kind == "folder" ? QDir().mkpath(leftover)
                                   : writeFile(leftover, "half a write"));
        // Running as root, handing the leftover to the normal user makes it belong to someone
        // other than this process.
        if (othersFile)
            QVERIFY(giveToNormalUser(leftover));
        // An hour is taken off the file's time so it counts as stale; fresh rows keep the current
        // time.
        if (!fresh)
            QVERIFY(makeOlder(leftover, 3600));

        // Returns the paths it removed, which must be exactly the leftover or nothing.
        const QStringList gone = SafeFile::removeLeftovers(dir.filePath("Quillo.conf"));
        QCOMPARE(gone, removed ? QStringList{leftover} : QStringList());
        // After removal, lstat fails and statOf's zeroed struct has st_nlink 0, so a link count of
        // zero means the file is gone.
        QCOMPARE(statOf(leftover).st_nlink == 0, removed);
        QCOMPARE(readFile(dir.filePath("Quillo.conf")), kOld);
        // The settings file and the link pointing to it must come through the cleanup unchanged.
        QCOMPARE(linkTarget(dir.filePath("Quillo.conf")), QString("store/settings.conf"));
    }

    // Rewriting a file keeps the mode its owner gave it, also at the end of a chain of links, as
    // editors that save atomically do; a new file is private. Written as a normal user.
    void keepsTheModeOfTheFileItReplaces_data()
    {
        QTest::addColumn<QStringList>("fixture");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<int>("mode"); // the holder's before the write; -1: there is none
        QTest::addColumn<int>("modeAfter");
        QTest::newRow("readable by all") << QStringList{"Quillo.conf"} << "Quillo.conf" << 0644 << 0644;
        QTest::newRow("readable by the group") << QStringList{"Quillo.conf"} << "Quillo.conf" << 0640 << 0640;
        QTest::newRow("private") << QStringList{"Quillo.conf"} << "Quillo.conf" << 0600 << 0600;
        QTest::newRow("at the end of a chain of links") << QStringList{"store/settings.ini",
            "dotfiles/quillo.conf -> @/store/settings.ini", "Quillo.conf -> dotfiles/quillo.conf"}
                                                        << "store/settings.ini" << 0644 << 0644;
        // No fixture and mode -1: the write creates the file, which must then be private (0600).
        QTest::newRow("a new file") << QStringList{} << "Quillo.conf" << -1 << 0600;
        // The link dangles, so the file created at its end must also be private.
        QTest::newRow("a new file at the end of a link")
            << QStringList{"store/", "Quillo.conf -> store/settings.conf"} << "store/settings.conf" << -1 << 0600;
    }
    void keepsTheModeOfTheFileItReplaces()
    {
        QFETCH(QStringList, fixture);
        QFETCH(QString, holder);
        QFETCH(int, mode);
        QFETCH(int, modeAfter);
        QTemporaryDir dir;
        QVERIFY(build(dir.path(), fixture));
        const QString held = dir.filePath(holder);
        // The mode is set while still root, before the tree is handed to the normal user.
        if (mode >= 0)
            QVERIFY(::chmod(QFile::encodeName(held).constData(), mode_t(mode)) == 0);
        const QHash<QString, QString> links = linksIn(dir.path());
        QVERIFY(giveToNormalUser(dir.path()));

        const QByteArray problem = asNormalUser([&]() -> QByteArray {
            QString error;
            const Outcome outcome = SafeFile::write(dir.filePath("Quillo.conf"), kNew, {}, &error);
            return outcome == Outcome::written ? QByteArray() : error.toUtf8();
        });
        QVERIFY2(problem.isEmpty(), problem.constData());
        QCOMPARE(readFile(held), kNew);
        // Only the permission bits are kept and both sides are printed in octal, so a failure
        // reads like 644 against 600.
        QCOMPARE(QString::number(statOf(held).st_mode & 07777, 8), QString::number(modeAfter, 8));
        QCOMPARE(linksIn(dir.path()), links);
        QCOMPARE(temporariesIn(dir.path()), QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSafeFile)
#include "tst_safefile.moc"
