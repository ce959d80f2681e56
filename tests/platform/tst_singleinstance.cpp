#include "LocalSocketSingleInstance.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void handsArgumentsToThePrimary()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("run/quillo/instance.sock");
        LocalSocketSingleInstance primary(path);
        QVERIFY(!primary.sendToPrimary({}, 200)); // nobody there yet
        QVERIFY(primary.becomePrimary());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);

        // The second start blocks in its own thread while the primary answers from its loop.
        bool handed = false;
        std::unique_ptr<QThread> second(QThread::create([&] {
            LocalSocketSingleInstance client(path);
            handed = client.sendToPrimary({"quillo://auth?x=1", "ünïcode"}, 2000);
        }));
        second->start();
        QTRY_VERIFY(second->isFinished());
        QVERIFY(handed);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.at(0).at(0).toStringList(), (QStringList{"quillo://auth?x=1", "ünïcode"}));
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
        const QString path = dir.filePath("instance.sock");
        LocalSocketSingleInstance primary(path);
        QVERIFY(primary.becomePrimary());
        QSignalSpy received(&primary, &SingleInstance::messageReceived);
        QLocalSocket socket;
        socket.connectToServer(path);
        QVERIFY(socket.waitForConnected(1000));
        socket.write(message);
        QTRY_VERIFY(socket.bytesAvailable() > 0 || socket.state() == QLocalSocket::UnconnectedState);
        if (socket.bytesAvailable() > 0)
            QCOMPARE(socket.readLine().trimmed(), QByteArray("ERR"));
        QCOMPARE(received.count(), 0);
    }

    void staleSocketIsReplaced()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("instance.sock");
        {
            QFile stale(path);
            QVERIFY(stale.open(QIODevice::WriteOnly)); // left behind by a crashed run
        }
        LocalSocketSingleInstance primary(path);
        QVERIFY(primary.becomePrimary());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_singleinstance.moc"
