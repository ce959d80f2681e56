/*
 * Tests the local key monitor in two ways: through its static translate, fed a built QKeyEvent
 * with a keysym and the hold key's earlier state, and through a live monitor on a focused line
 * edit. Each data row gives one event and what the report must say: its type, the modifiers held
 * after it, whether it is the hold key, and whether the hold key is down afterwards. The live test
 * checks that nothing is seen before start or after stop, that each event is reported once, and
 * that a callback returning true keeps that event from the field.
 */
#include "KeyEvents.h"
#include "LocalKeyMonitor.h"

#include <QLineEdit>
#include <QTest>

using Type = LocalKeyEvent::Type;
Q_DECLARE_METATYPE(LocalKeyEvent::Type)

// The practice pages' local key monitor: what it makes of X's key events, and that it sees each
// event of our windows once, before the focused widget, which it may be kept from.
class TestLocalKeyMonitor : public QObject {
    Q_OBJECT

private slots:
    void translatesKeyEvents_data()
    {
        QTest::addColumn<int>("eventType");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers"); // as X reports them: held before the event
        QTest::addColumn<quint32>("keysym");
        QTest::addColumn<bool>("holdWasDown");
        QTest::addColumn<Type>("type");
        QTest::addColumn<int>("after"); // ShortcutModifiers held after the event
        QTest::addColumn<bool>("isHoldKey");
        QTest::addColumn<bool>("holdDown");

        // Expected modifiers are ShortcutModifier bits as ints, compared against
        // report.modifiers.toInt().
        const int ctrl = int(ShortcutModifier::Control);
        const int alt = int(ShortcutModifier::Option);
        const quint32 rightCtrl = ShortcutSymbols::RightControlKeysym;
        // Only RightControlKeysym is passed to translate as the hold key, so this Control keysym
        // counts as a plain Control.
        const quint32 leftCtrl = 0xffe3;
        QTest::newRow("letter") << int(QEvent::KeyPress) << int(Qt::Key_J) << int(Qt::AltModifier) << 0x6au << false
                                << Type::KeyDown << alt << false << false;
        QTest::newRow("letter up") << int(QEvent::KeyRelease) << int(Qt::Key_J) << int(Qt::AltModifier) << 0x6au
                                   << false << Type::KeyUp << alt << false << false;
        // The event's modifiers are those held before the press, so the report must add Option for
        // the Alt press itself and drop it on release.
        QTest::newRow("Alt down counts itself") << int(QEvent::KeyPress) << int(Qt::Key_Alt) << 0 << 0xffe9u << false
                                                << Type::ModifiersChanged << alt << false << false;
        QTest::newRow("Alt up drops itself") << int(QEvent::KeyRelease) << int(Qt::Key_Alt) << int(Qt::AltModifier)
                                             << 0xffe9u << false << Type::ModifiersChanged << 0 << false << false;
        QTest::newRow("Right Ctrl is the hold key") << int(QEvent::KeyPress) << int(Qt::Key_Control) << 0 << rightCtrl
                                                    << false << Type::ModifiersChanged << ctrl << true << true;
        // holdWasDown is true and the hold key is released, so the hold key is reported up.
        QTest::newRow("hold key up") << int(QEvent::KeyRelease) << int(Qt::Key_Control) << int(Qt::ControlModifier)
                                     << rightCtrl << true << Type::ModifiersChanged << 0 << true << false;
        QTest::newRow("Left Ctrl is not") << int(QEvent::KeyPress) << int(Qt::Key_Control) << 0 << leftCtrl << false
                                          << Type::ModifiersChanged << ctrl << false << false;
        // A non-modifier key pressed while holdWasDown leaves the hold key down.
        QTest::newRow("a chord keeps the hold key down")
            << int(QEvent::KeyPress) << int(Qt::Key_C) << int(Qt::ControlModifier) << 0x63u << true << Type::KeyDown
            << ctrl << false << true;
    }

    void translatesKeyEvents()
    {
        QFETCH(int, eventType);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(quint32, keysym);
        QFETCH(bool, holdWasDown);
        QFETCH(Type, type);
        QFETCH(int, after);
        QFETCH(bool, isHoldKey);
        QFETCH(bool, holdDown);

        // The keysym goes in as the native virtual key; scan code and native modifiers are 0.
        const QKeyEvent event(QEvent::Type(eventType), key, Qt::KeyboardModifiers(modifiers), 0, keysym, 0);
        // translate is static and takes the earlier hold state as an argument, so each row is
        // checked without a window or a running monitor.
        const LocalKeyEvent report = LocalKeyMonitor::translate(event, ShortcutSymbols::RightControlKeysym,
            holdWasDown);
        QCOMPARE(report.type, type);
        QCOMPARE(int(report.modifiers.toInt()), after);
        QCOMPARE(report.isHoldKey, isHoldKey);
        QCOMPARE(report.holdKeyDown, holdDown);
    }

    void seesEachEventOnceAndMaySwallowIt()
    {
        QLineEdit field;
        field.show();
        // Waits for exposure so that focus and typed text can reach the field.
        QVERIFY(QTest::qWaitForWindowExposed(&field));
        field.activateWindow();
        field.setFocus();
        QList<LocalKeyEvent> seen;
        LocalKeyMonitor monitor([&seen](const LocalKeyEvent& event) {
            seen << event;
            // Returning true keeps the event from the focused widget.
            return event.key == Qt::Key_X; // x never reaches the field
        });
        QWindow* window = field.windowHandle();

        KeyEvents::send(window, QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
        // A Shift press sent before start must not reach the callback.
        QVERIFY(seen.isEmpty()); // not started

        monitor.start();
        for (const int key : {Qt::Key_A, Qt::Key_X, Qt::Key_B}) {
            // The text is the key's name lower-cased ("a", "x", "b"), so the field types it. Only
            // A and B get through, giving "ab".
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier, 0, 0, 0, QKeySequence(key).toString().toLower());
            QCoreApplication::sendEvent(window, &event);
        }
        // Each of the three presses is reported once, X included, even though X is swallowed.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(field.text(), QString("ab"));

        KeyEvents::holdKey(window, true);
        KeyEvents::click(window, Qt::Key_Shift, Qt::ControlModifier);
        QVERIFY(seen.last().holdKeyDown); // other modifiers leave the hold key held
        KeyEvents::holdKey(window, false);
        QVERIFY(!seen.last().holdKeyDown);

        monitor.stop();
        const int count = int(seen.size());
        KeyEvents::send(window, QEvent::KeyPress, Qt::Key_C, Qt::NoModifier);
        // After stop, a press reaches no callback, so the count is unchanged.
        QCOMPARE(seen.size(), count);
    }
};

QTEST_MAIN(TestLocalKeyMonitor)
#include "tst_localkeymonitor.moc"
