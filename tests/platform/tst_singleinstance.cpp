#include "LocalSocketSingleInstance.h"

#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using Claim = SingleInstance::Claim;

namespace {

// Another user's program, run as that user: it makes each folder given (private to itself),
// and in the first one holds the instance lock and serves the socket as a Quillo would, keeping
// whatever it is sent in <folder>/received. It ends 30 s after the last connection.
int squat(int count, char** folders)
{
    for (int i = 0; i < count; ++i)
        ::mkdir(folders[i], 0700);
    const std::string folder = folders[0];
    const int lock = ::open((folder + "/instance.lock").c_str(), O_RDWR | O_CREAT, 0600);
    if (lock < 0 || ::flock(lock, LOCK_EX) != 0)
        return 2;
    const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, (folder + "/instance.sock").c_str(), sizeof address.sun_path - 1);
    ::unlink(address.sun_path);
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 8) != 0)
        return 3;
    std::printf("squatting\n");
    std::fflush(stdout);
    for (;;) {
        pollfd waiting{server, POLLIN, 0};
        if (::poll(&waiting, 1, 30000) <= 0)
            return 0;
        const int peer = ::accept(server, nullptr, nullptr);
        if (peer < 0)
            continue;
        (void)::write(peer, "READY\n", 6);
        char buffer[4096];
        pollfd reading{peer, POLLIN, 0};
        if (::poll(&reading, 1, 2000) > 0) {
            const ssize_t got = ::read(peer, buffer, sizeof buffer);
            if (got > 0) {
                const int received = ::open((folder + "/received").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
                (void)::write(received, buffer, size_t(got));
                ::close(received);
                (void)::write(peer, "OK\n", 3);
            }
        }
        ::close(peer);
    }
}

} // namespace

// Which process is the one Quillo is decided by a lock its primary holds for life: a busy primary
// is waited for, never replaced, and a start that gives up has handed nothing over. The lock and
// the socket live only in a folder that is this user's and private.
class TestSingleInstance : public QObject {
    Q_OBJECT

    struct SecondStart {
        std::unique_ptr<QThread> thread;
        Claim claim = Claim::Failed;
        QString error;
        std::atomic<int> pauses = 0;       // handed to the start's pause while a Quillo quits
        std::atomic<bool> givenUp = false; // the user closed what the pauses show
    };

    // A second start in a thread of its own: claim() blocks while the primary answers from this loop.
    static std::unique_ptr<SecondStart> startSecond(const QString& folder, const QStringList& arguments, int waitMs)
    {
        auto second = std::make_unique<SecondStart>();
        SecondStart* state = second.get();
        second->thread.reset(QThread::create([state, folder, arguments, waitMs] {
            LocalSocketSingleInstance client(folder);
            client.setPauseWhileQuitting([state](int ms) {
                ++state->pauses;
                QThread::msleep(ulong(ms));
                return !state->givenUp;
            });
            state->claim = client.claim(arguments, waitMs);
            state->error = client.errorString();
        }));
        second->thread->start();
        return second;
    }

    static QString uid() { return QString::number(::getuid()); }

private slots:
    void handsArgumentsToThePrimary()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("quillo");
        LocalSocketSingleInstance primary(folder);
        QCOMPARE(primary.claim({}, 200), Claim::Primary); // nobody there yet
        QVERIFY(primary.listen());
        QCOMPARE(QFileInfo(folder).permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);

        auto second = startSecond(folder, {"quillo://auth?x=1", "ünïcode"}, 2000);
        QTRY_VERIFY(second->thread->isFinished());
        QCOMPARE(second->claim, Claim::HandedOver);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), (QStringList{"quillo://auth?x=1", "ünïcode"}));
    }

    void busyPrimaryIsWaitedForNotReplaced_data()
    {
        QTest::addColumn<int>("busyMs");
        QTest::addColumn<bool>("listening"); // false: still starting up, its socket not made yet
        QTest::newRow("busy") << 1500 << true;
        QTest::newRow("starting up") << 1500 << false;
    }

    void busyPrimaryIsWaitedForNotReplaced()
    {
        QFETCH(int, busyMs);
        QFETCH(bool, listening);
        QTemporaryDir dir;
        LocalSocketSingleInstance primary(dir.path());
        QCOMPARE(primary.claim({}, 200), Claim::Primary);
        if (listening)
            QVERIFY(primary.listen());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);

        auto second = startSecond(dir.path(), {"quillo://auth?x=2"}, 5000);
        QThread::msleep(busyMs); // the primary's loop is stuck meanwhile
        QVERIFY(!second->thread->isFinished());
        if (!listening)
            QVERIFY(primary.listen());
        QTRY_VERIFY_WITH_TIMEOUT(second->thread->isFinished(), 6000);
        QCOMPARE(second->claim, Claim::HandedOver);
        QCOMPARE(received.count(), 1);
        QCOMPARE(second->pauses, 0); // a busy Quillo is no Quillo that quits: nothing to show
    }

    void startThatGivesUpHandsNothingOver()
    {
        QTemporaryDir dir;
        LocalSocketSingleInstance primary(dir.path());
        QCOMPARE(primary.claim({}, 200), Claim::Primary);
        QVERIFY(primary.listen());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);

        auto second = startSecond(dir.path(), {"quillo://auth?x=3"}, 300);
        second->thread->wait(); // the primary's loop never runs meanwhile
        QCOMPARE(second->claim, Claim::Failed);
        QVERIFY2(second->error.contains("did not answer"), qPrintable(second->error));
        // When the primary comes back, the start it missed is not acted on behind its back.
        QTest::qWait(300);
        QCOMPARE(received.count(), 0);
    }

    void claimPassesOnWhenThePrimaryEnds()
    {
        QTemporaryDir dir;
        auto primary = std::make_unique<LocalSocketSingleInstance>(dir.path());
        QCOMPARE(primary->claim({}, 200), Claim::Primary);
        auto second = startSecond(dir.path(), {}, 5000);
        QThread::msleep(300);
        primary.reset(); // quits before it listened
        QTRY_VERIFY(second->thread->isFinished());
        QCOMPARE(second->claim, Claim::Primary);
    }

    // A start while the primary quits (its last settings write may wait for another program's
    // lock) is not handed over to a process that is going: it waits past its own wait for the
    // primary to end and takes its place, or says that it has not ended; never a give-up in silence.
    // The user may give the wait up: the start ends then, long before the primary, having handed
    // nothing over.
    void startWaitsForAQuittingPrimary_data()
    {
        QTest::addColumn<int>("endsWithinMs"); // what the quitting primary says
        QTest::addColumn<bool>("ends");        // it ends while the start waits
        QTest::addColumn<bool>("givenUp");     // the user gives the wait up
        QTest::newRow("ends in time") << 10000 << true << false;
        QTest::newRow("stays past its word") << 0 << false << false;
        QTest::newRow("given up by the user") << 60000 << false << true;
    }
    void startWaitsForAQuittingPrimary()
    {
        QFETCH(int, endsWithinMs);
        QFETCH(bool, ends);
        QFETCH(bool, givenUp);
        QTemporaryDir dir;
        auto primary = std::make_unique<LocalSocketSingleInstance>(dir.path());
        QCOMPARE(primary->claim({}, 200), Claim::Primary);
        QVERIFY(primary->listen());
        QSignalSpy received(primary.get(), &SingleInstance::messageReceived);
        primary->quitting(endsWithinMs);

        auto second = startSecond(dir.path(), {"quillo://auth?x=4"}, 100);
        // The start shows that it waits (the pauses are its own) while the primary is still there.
        QTRY_VERIFY(second->pauses > 0);
        if (givenUp) {
            second->givenUp = true;
            QTRY_VERIFY_WITH_TIMEOUT(second->thread->isFinished(), 5000); // the primary says a minute
            QCOMPARE(second->claim, Claim::Cancelled);
            QCOMPARE(received.count(), 0);
            return;
        }
        if (!ends) {
            QTRY_VERIFY_WITH_TIMEOUT(second->thread->isFinished(), 10000);
            QCOMPARE(second->claim, Claim::Failed);
            QVERIFY2(second->error.contains("has not ended"), qPrintable(second->error));
            QCOMPARE(received.count(), 0);
            return;
        }
        // A wait whose point is that nothing happens: the start outlasts its own 100 ms.
        QTest::qWait(600);
        QVERIFY(!second->thread->isFinished());
        primary.reset(); // the quit ends
        QTRY_VERIFY(second->thread->isFinished());
        QCOMPARE(second->claim, Claim::Primary);
        QCOMPARE(received.count(), 0);
        // The quitting one's word went with it: a later start never waits for a new primary as
        // for one that quits.
        QFile lock(dir.filePath("instance.lock"));
        QVERIFY(lock.open(QIODevice::ReadOnly));
        QCOMPARE(lock.readAll(), QByteArray());
    }

    void garbageIsRefusedWithoutHarm_data()
    {
        QTest::addColumn<QByteArray>("message");
        QTest::newRow("not json") << QByteArray("hello there\n");
        QTest::newRow("wrong shape") << QByteArray("{\"args\": \"x\"}\n");
        QTest::newRow("non-string item") << QByteArray("{\"args\": [1, 2]}\n");
        QTest::newRow("array") << QByteArray("[1]\n");
        QTest::newRow("binary") << QByteArray("\x00\xff\xfe\n", 4);
        QTest::newRow("oversized") << QByteArray(SingleInstance::MaxMessageBytes + 10, 'a');
    }

    void garbageIsRefusedWithoutHarm()
    {
        QFETCH(QByteArray, message);
        QTemporaryDir dir;
        LocalSocketSingleInstance primary(dir.path());
        QCOMPARE(primary.claim({}, 200), Claim::Primary);
        QVERIFY(primary.listen());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);
        QLocalSocket socket;
        socket.connectToServer(primary.socketPath());
        QVERIFY(socket.waitForConnected(1000));
        socket.write(message);
        QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState);
        QTRY_VERIFY(socket.canReadLine() || socket.state() == QLocalSocket::UnconnectedState);
        QCOMPARE(socket.readLine().trimmed(), QByteArray("READY"));
        QTRY_VERIFY(socket.canReadLine() || socket.state() == QLocalSocket::UnconnectedState);
        if (socket.canReadLine())
            QCOMPARE(socket.readLine().trimmed(), QByteArray("ERR"));
        QCOMPARE(received.count(), 0);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        QFile stale(dir.filePath("instance.sock"));
        QVERIFY(stale.open(QIODevice::WriteOnly)); // left behind by a crashed run
        stale.close();
        LocalSocketSingleInstance primary(dir.path());
        QCOMPARE(primary.claim({}, 200), Claim::Primary);
        QVERIFY(primary.listen());
    }

    void folderIsUsedOnlyWhenOursAndPrivate_data()
    {
        QTest::addColumn<QString>("runtimeSetup"); // none, private, open, link, innerLink
        QTest::addColumn<QString>("tempSetup");    // none, open, link, file
        QTest::addColumn<QString>("expected");     // runtime, temp, own
        QTest::newRow("private runtime folder") << "private"
                                                << "none"
                                                << "runtime";
        QTest::newRow("no runtime folder") << "none"
                                           << "none"
                                           << "temp";
        QTest::newRow("runtime folder open to others") << "open"
                                                       << "none"
                                                       << "temp";
        QTest::newRow("runtime folder is a link") << "link"
                                                  << "none"
                                                  << "temp";
        QTest::newRow("runtime quillo folder is a link") << "innerLink"
                                                         << "none"
                                                         << "temp";
        QTest::newRow("temp name open to others") << "none"
                                                  << "open"
                                                  << "own";
        QTest::newRow("temp name is a link") << "none"
                                             << "link"
                                             << "own";
        QTest::newRow("temp name is a file") << "none"
                                             << "file"
                                             << "own";
    }

    void folderIsUsedOnlyWhenOursAndPrivate()
    {
        QFETCH(QString, runtimeSetup);
        QFETCH(QString, tempSetup);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString elsewhere = dir.filePath("elsewhere");
        QVERIFY(QDir().mkpath(elsewhere + "/quillo"));
        QFile::setPermissions(elsewhere, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(elsewhere + "/quillo", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        QString runtime = dir.filePath("run");
        if (runtimeSetup == "none")
            runtime.clear();
        else if (runtimeSetup == "link")
            QVERIFY(QFile::link(elsewhere, runtime));
        else
            QVERIFY(QDir().mkpath(runtime));
        if (runtimeSetup == "private" || runtimeSetup == "innerLink")
            QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (runtimeSetup == "open")
            QVERIFY(::chmod(QFile::encodeName(runtime), 0755) == 0);
        if (runtimeSetup == "innerLink")
            QVERIFY(QFile::link(elsewhere + "/quillo", runtime + "/quillo"));

        const QString temp = dir.filePath("tmp");
        QVERIFY(QDir().mkpath(temp));
        const QString shared = temp + "/quillo-" + uid();
        if (tempSetup == "open") {
            QVERIFY(QDir().mkpath(shared));
            QVERIFY(::chmod(QFile::encodeName(shared), 0777) == 0);
        } else if (tempSetup == "link") {
            QVERIFY(QFile::link(elsewhere, shared));
        } else if (tempSetup == "file") {
            QFile file(shared);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const QString record = dir.filePath("home/.cache/quillo/instance-folder");
        QString problem;
        const QString folder = LocalSocketSingleInstance::instanceFolder(runtime, temp, record, &problem);
        QVERIFY2(!folder.isEmpty(), qPrintable(problem));
        if (expected == "runtime")
            QCOMPARE(folder, runtime + "/quillo");
        else if (expected == "temp")
            QCOMPARE(folder, shared);
        else
            QVERIFY2(folder.startsWith(shared + "-"), qPrintable(folder));
        QFileInfo info(folder);
        QVERIFY(info.isDir() && !info.isSymLink());
        QCOMPARE(info.permissions() & QFileDevice::Permissions(0x0077), QFileDevice::Permissions());
        // Every later start finds the same folder.
        QCOMPARE(LocalSocketSingleInstance::instanceFolder(runtime, temp, record, &problem), folder);
    }

    // Two users on one machine; the victim (root here) has no XDG_RUNTIME_DIR. The other user
    // made the victim's folder name in /tmp first and serves a socket in it holding the lock:
    // the victim's link must never reach it.
    void anotherUsersFolderIsNeverUsed()
    {
        if (::geteuid() != 0)
            QSKIP("needs root to run a program as a second user");
        const QString useradd = QStandardPaths::findExecutable("useradd", {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString userdel = QStandardPaths::findExecutable("userdel", {"/usr/sbin", "/sbin", "/usr/bin"});
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (useradd.isEmpty() || userdel.isEmpty() || setpriv.isEmpty())
            QSKIP("needs useradd, userdel and setpriv");
        const QString name = "quillo-peer-test";
        bool madeUser = false;
        if (!::getpwnam(qPrintable(name))) {
            QCOMPARE(QProcess::execute(useradd, {"--system", "--no-create-home", "--shell", "/usr/sbin/nologin", name}),
                0);
            madeUser = true;
        }
        const auto removeUser = qScopeGuard([&] {
            if (madeUser)
                QProcess::execute(userdel, {name});
        });
        const passwd* peer = ::getpwnam(qPrintable(name));
        QVERIFY(peer && peer->pw_uid != 0);

        // A /tmp of our own, shared as /tmp is; the helper is a copy of this program in it.
        QTemporaryDir dir;
        QVERIFY(::chmod(QFile::encodeName(dir.path()), 01777) == 0);
        const QString helper = dir.filePath("helper");
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), helper));
        QVERIFY(::chmod(QFile::encodeName(helper), 0755) == 0);
        const QString shared = dir.filePath("quillo-" + uid());
        const QString lookalike = shared + "-AbCdEf"; // the shape of a folder of our own
        QProcess squatter;
        squatter.start(setpriv,
            {"--reuid=" + QString::number(peer->pw_uid), "--regid=" + QString::number(peer->pw_gid), "--clear-groups",
                helper, "--squat", shared, lookalike});
        QVERIFY(squatter.waitForStarted(5000));
        const auto stopSquatter = qScopeGuard([&] {
            squatter.kill();
            squatter.waitForFinished(5000);
        });
        if (!squatter.waitForReadyRead(10000) || !squatter.readAll().startsWith("squatting"))
            QSKIP(qPrintable("the second user's helper did not start: " + squatter.readAllStandardError()));
        QCOMPARE(QFileInfo(shared).ownerId(), uint(peer->pw_uid));

        // Even a record that names the other user's folder is not believed.
        const QString record = dir.filePath("home/.cache/quillo/instance-folder");
        QVERIFY(QDir().mkpath(QFileInfo(record).absolutePath()));
        {
            QFile file(record);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QFile::encodeName(lookalike) + '\n');
        }
        QString problem;
        const QString folder = LocalSocketSingleInstance::instanceFolder({}, dir.path(), record, &problem);
        QVERIFY2(!folder.isEmpty(), qPrintable(problem));
        QVERIFY2(folder != shared && folder != lookalike && folder.startsWith(shared + "-"), qPrintable(folder));
        QCOMPARE(QFileInfo(folder).ownerId(), 0u);

        LocalSocketSingleInstance primary(folder);
        QCOMPARE(primary.claim({}, 500), Claim::Primary);
        QVERIFY(primary.listen());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);
        const QStringList link{"quillo://auth?access_token=SECRET-A&refresh_token=SECRET-R"};
        auto second = startSecond(LocalSocketSingleInstance::instanceFolder({}, dir.path(), record, &problem), link,
            3000);
        QTRY_VERIFY(second->thread->isFinished());
        QCOMPARE(second->claim, Claim::HandedOver);
        QCOMPARE(received.count(), 1);

        // And where a socket of ours leads to theirs (a link left in our folder), nothing is sent.
        QTemporaryDir ours;
        QVERIFY(QFile::link(shared + "/instance.sock", ours.filePath("instance.sock")));
        LocalSocketSingleInstance holder(ours.path());
        QCOMPARE(holder.claim({}, 200), Claim::Primary);
        auto misled = startSecond(ours.path(), link, 2000);
        QTRY_VERIFY(misled->thread->isFinished());
        QCOMPARE(misled->claim, Claim::Failed);
        QVERIFY2(misled->error.contains("another user"), qPrintable(misled->error));

        QVERIFY2(!QFile::exists(shared + "/received"), "the other user received a start's arguments");
    }
};

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--squat") == 0)
        return squat(argc - 2, argv + 2);
    QCoreApplication app(argc, argv);
    TestSingleInstance test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_singleinstance.moc"
