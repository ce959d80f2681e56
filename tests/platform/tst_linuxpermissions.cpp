#include "LinuxPermissions.h"
#include "Timings.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The accessibility bus's launcher as a stopped process shows it: it owns its name and takes every
// call, and answers none.
class SilentBus final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection&) override
    {
        if (message.type() == QDBusMessage::MethodCallMessage)
            ++calls;
        return true; // taken, never answered
    }
    int calls = 0;
};

// A launcher that answers IsEnabled.
class AnsweringBus final : public QDBusVirtualObject {
public:
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.member() != QLatin1String("Get"))
            return false;
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(enabled))));
        return true;
    }
    bool enabled = true;
};

void tellEnabled(QDBusConnection& launcher, bool enabled)
{
    QDBusMessage changed = QDBusMessage::createSignal("/org/a11y/bus", "org.freedesktop.DBus.Properties",
        "PropertiesChanged");
    changed << QString("org.a11y.Status") << QVariantMap{{"IsEnabled", enabled}} << QStringList();
    QVERIFY(launcher.send(changed));
}
} // namespace

// Whether desktop accessibility is on, as the launcher of the accessibility bus tells it on a
// private session bus. The launcher may not answer at all: nothing may wait for it.
class TestLinuxPermissions : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
    int m_launchers = 0;
    // Outlive the connections that serve them (closed in cleanup()).
    SilentBus m_silent;
    AnsweringBus m_answering;

    // A connection of its own that owns the launcher's name and serves `object` at its path.
    QDBusConnection launcher(QDBusVirtualObject* object)
    {
        QDBusConnection connection = QDBusConnection::connectToBus(m_address, QString("launcher%1").arg(++m_launchers));
        [&] {
            QVERIFY(connection.isConnected());
            QVERIFY(connection.registerVirtualObject("/org/a11y/bus", object));
            QVERIFY(connection.registerService("org.a11y.Bus"));
            }();
        return connection;
    }

private slots:
    void initTestCase()
    {
        // The desktop's session bus without its service directories: nothing is started on
        // demand (the real launcher would be).
        QVERIFY(m_dir.isValid());
        QFile session("/usr/share/dbus-1/session.conf");
        QVERIFY(session.open(QIODevice::ReadOnly));
        QFile config(m_dir.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(session.readAll().replace("<standard_session_servicedirs />", ""));
        config.close();
        m_daemon.start("dbus-daemon",
            {"--config-file=" + config.fileName(), "--nofork", "--nopidfile", "--print-address=1"});
        QVERIFY2(m_daemon.waitForStarted(5000), "no dbus-daemon");
        QTRY_VERIFY(m_daemon.canReadLine());
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8()); // before the first use of the session bus
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        Timings timings = Timings::fast();
        Timings::setCurrent(timings);
    }
    void cleanupTestCase()
    {
        m_daemon.terminate();
        m_daemon.waitForFinished(5000);
    }

    void cleanup()
    {
        if (m_launchers == 0)
            return;
        const QString name = QString("launcher%1").arg(m_launchers);
        QDBusConnection(name).unregisterObject("/org/a11y/bus");
        QDBusConnection::disconnectFromBus(name); // gives its name up
        QTRY_VERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered("org.a11y.Bus").value());
    }

    // A launcher that takes the question and never answers: the state is read at once (off),
    // the start-up's wait ends at its deadline, and the launcher's change signal still counts.
    void silentLauncherNeverBlocks()
    {
        SilentBus& silent = m_silent;
        QDBusConnection bus = launcher(&silent);
        QElapsedTimer clock;
        clock.start();
        LinuxPermissions permissions;
        bool known = false;
        permissions.whenAccessibilityKnown([&known] { known = true; });
        QVERIFY(!permissions.accessibilityBusEnabled());
        QVERIFY2(clock.elapsed() < 1000, "waited on the launcher");
        QVERIFY(!known);
        QTRY_VERIFY(known);
        QVERIFY(silent.calls >= 1);
        QVERIFY(!permissions.accessibilityBusEnabled());

        tellEnabled(bus, true);
        QTRY_VERIFY(permissions.accessibilityBusEnabled());
        tellEnabled(bus, false);
        QTRY_VERIFY(!permissions.accessibilityBusEnabled());
    }

    // A launcher that answers: its state is known from the answer, then from its signals; a
    // waiter added after that is told at once.
    void answeringLauncher_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("on") << true;
        QTest::newRow("off") << false;
    }
    void answeringLauncher()
    {
        QFETCH(bool, enabled);
        AnsweringBus& answering = m_answering;
        answering.enabled = enabled;
        QDBusConnection bus = launcher(&answering);
        LinuxPermissions permissions;
        bool known = false;
        permissions.whenAccessibilityKnown([&known] { known = true; });
        QTRY_VERIFY(known);
        QCOMPARE(permissions.accessibilityBusEnabled(), enabled);
        bool toldAtOnce = false;
        permissions.whenAccessibilityKnown([&toldAtOnce] { toldAtOnce = true; });
        QVERIFY(toldAtOnce);
        tellEnabled(bus, !enabled);
        QTRY_COMPARE(permissions.accessibilityBusEnabled(), !enabled);
    }

    // No launcher at all: known (off) as soon as the bus says the name has no owner.
    void noLauncher()
    {
        LinuxPermissions permissions;
        bool known = false;
        permissions.whenAccessibilityKnown([&known] { known = true; });
        QTRY_VERIFY(known);
        QVERIFY(!permissions.accessibilityBusEnabled());
        QVERIFY(!permissions.isAccessibilityTrusted());
    }
};

QTEST_GUILESS_MAIN(TestLinuxPermissions)
#include "tst_linuxpermissions.moc"
