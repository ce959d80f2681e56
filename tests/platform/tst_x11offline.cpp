#include "X11HoldKeyMonitor.h"
#include "X11ShortcutRegistry.h"

#include <QSignalSpy>
#include <QTest>

// Without an X server the real back-ends must say so clearly and keep the application running.
class TestX11Offline : public QObject {
    Q_OBJECT

    // A display that cannot exist: no server listens on it.
    const QByteArray m_deadDisplay = ":65001";

private slots:
    void shortcutsReportWhyTheyCannotWork()
    {
        X11ShortcutRegistry registry(m_deadDisplay);
        QSignalSpy unavailable(&registry, &ShortcutRegistry::shortcutUnavailable);
        registry.define("fix", Shortcut(Qt::Key_S, ShortcutModifier::Option));
        registry.define("PopupFixer", Shortcut(Qt::Key_J, ShortcutModifier::Option));
        QVERIFY(!registry.isConnected());
        QCOMPARE(unavailable.count(), 2);
        QVERIFY2(registry.errorString().contains("X display"), qPrintable(registry.errorString()));
        registry.disable({"fix"});
        registry.enable({"fix"}); // retrying does not crash either
    }

    void holdKeyReportsWhyItCannotWork()
    {
        X11HoldKeyMonitor monitor(m_deadDisplay);
        QVERIFY(!monitor.start());
        QVERIFY(!monitor.isRunning());
        QVERIFY2(monitor.errorString().contains("X display"), qPrintable(monitor.errorString()));
    }
};

QTEST_GUILESS_MAIN(TestX11Offline)
#include "tst_x11offline.moc"
