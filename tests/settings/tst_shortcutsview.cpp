/*
 * Tests the Keys tab by building a Fixture in which a fake registry, a controller, the view and a
 * fake shell share one temporary defaults store, then driving its two ShortcutRecorders: clicking
 * the "shortcutField" button starts a recording, and the next key press either becomes the new
 * shortcut or is refused with a hint. The checks look at what reaches the registry (its shortcut
 * per name and its grabbed set), the "customShortcut" array and the shell's menu rebuild count. At
 * the start the grabbed set is altS, altJ and altT. ringedShare compares two grabs of the window
 * to tell a focus ring from a changed background.
 */
#include "FakeShellActions.h"
#include "FakeShortcutRegistry.h"
#include "ShortcutsController.h"
#include "TemporaryDefaults.h"
#include "ShortcutSymbols.h"
#include "FocusRings.h"
#include "ShortcutRecorder.h"
#include "ShortcutsView.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>

namespace {

// Per the refusal rows, Alt+S belongs to "Fix current line", Alt+J to the prompt picker and Alt+T
// to push-to-talk; Alt+K is the free combination the tests record.
const Shortcut altS(Qt::Key_S, ShortcutModifier::Option);
const Shortcut altJ(Qt::Key_J, ShortcutModifier::Option);
const Shortcut altK(Qt::Key_K, ShortcutModifier::Option);
const Shortcut altT(Qt::Key_T, ShortcutModifier::Option);

struct Fixture {
    TemporaryDefaults defaults{TemporaryDefaults::Scope::Private};
    FakeShortcutRegistry registry;
    NoShortcutActions actions;
    // Members are built in declaration order, so the controller exists before the view and is
    // destroyed after it.
    ShortcutsController controller{registry, nullptr, *defaults, actions};
    ShortcutsView view{registry, *defaults};
    FakeShellActions shell;

    Fixture()
    {
        // The fake shell is attached before the view is shown, so every recording in a test can
        // reach its menuRebuilds counter.
        view.setShell(&shell);
        view.show();
    }
    ShortcutRecorder& picker() { return *view.promptPickerRecorder(); }
    ShortcutRecorder& fix() { return *view.fixRecorder(); }
};

void clickField(ShortcutRecorder& recorder)
{
    // A click on this button starts a recording, as the tests confirm with isRecording() right
    // after.
    QTest::mouseClick(recorder.findChild<QPushButton*>("shortcutField"), Qt::LeftButton);
}

// Of each side of `field`, the share of the line `away` pixels outside it that looks different in
// `focused` than in `unfocused`: the smallest of the four (0 where the line is outside the picture).
double ringedShare(const QImage& focused, const QImage& unfocused, const QRect& field, int away)
{
    // Counts the points on a line whose red, green and blue differences sum to more than 96.
    // Points outside the picture are skipped but still count toward length, so a line that leaves
    // the grab lowers the share.
    const auto changed = [&](QPoint from, QPoint step, int length) {
        int count = 0;
        for (int i = 0; i < length; ++i) {
            const QPoint p = from + i * step;
            if (!focused.rect().contains(p))
                continue;
            const QColor a = focused.pixelColor(p), b = unfocused.pixelColor(p);
            if (qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) > 96)
                ++count;
        }
        return double(count) / length;
    };
    // The ring rectangle is the field grown by `away` on each side. For a 100×30 field at away 2,
    // it is 104×34, giving across 104−12=92 and down 34−12=22.
    const QRect ring = field.adjusted(-away, -away, away, away);
    // The straight part of each side, the rounded corners left out.
    const int corner = 6;
    const int across = ring.width() - 2 * corner, down = ring.height() - 2 * corner;
    // The smallest of the four shares is used, so one unringed side is enough to fail.
    return std::min({changed(ring.topLeft() + QPoint(corner, 0), {1, 0}, across),
        changed(ring.bottomLeft() + QPoint(corner, 0), {1, 0}, across),
        changed(ring.topLeft() + QPoint(0, corner), {0, 1}, down),
        changed(ring.topRight() + QPoint(0, corner), {0, 1}, down)});
}

} // namespace

// The Keys tab: what a recording does to the registry, to "customShortcut" and to the menu, and
// that refused combinations say why.
class TestShortcutsView : public QObject {
    Q_OBJECT

private slots:
    void recordingThePromptPickerShortcut()
    {
        Fixture f;
        // The prompt picker starts with the default Alt+J shown before anything is stored.
        QCOMPARE(f.picker().findChild<QPushButton*>("shortcutField")->text(), QString("Alt+J"));
        clickField(f.picker());
        QVERIFY(f.picker().isRecording());
        // While recording, nothing is grabbed, so pressing Alt+J records it instead of opening the
        // picker.
        QVERIFY(f.registry.grabbed().isEmpty()); // the old shortcut must not fire instead

        QTest::keyClick(&f.picker(), Qt::Key_K, Qt::AltModifier);
        QVERIFY(!f.picker().isRecording());
        QCOMPARE(f.registry.shortcut("PopupFixer"), std::optional<Shortcut>(altK));
        // The stored array holds symbols, not key names.
        QCOMPARE(f.defaults->stringArray("customShortcut"), (QStringList{"⌥", "K"}));
        QCOMPARE(f.shell.menuRebuilds, 1);
        // Alt+K takes Alt+J's place in the grabbed set, and the other two stay.
        QCOMPARE(f.registry.grabbed(), (QSet<Shortcut>{altS, altK, altT}));
        QCOMPARE(f.picker().findChild<QPushButton*>("shortcutField")->text(), QString("Alt+K"));
    }

    void clearingRemovesTheStoredArray()
    {
        Fixture f;
        f.defaults->setStringArray("customShortcut", {"⌥", "J"});
        // The recorder's only QToolButton is its clear button.
        QTest::mouseClick(f.picker().findChild<QToolButton*>(), Qt::LeftButton);
        QVERIFY(!f.registry.shortcut("PopupFixer"));
        QVERIFY(!f.defaults->contains("customShortcut"));
        // Unlike a recording, clearing does not rebuild the menu.
        QCOMPARE(f.shell.menuRebuilds, 0);
        QCOMPARE(f.registry.grabbed(), (QSet<Shortcut>{altS, altT}));
    }

    void fixShortcutTouchesOnlyTheRegistry()
    {
        Fixture f;
        clickField(f.fix());
        // With Control held, Tab is taken as the key to record, not as a focus move.
        QTest::keyClick(&f.fix(), Qt::Key_Tab, Qt::ControlModifier); // Tab is recorded, not a focus move
        QCOMPARE(f.registry.shortcut("fix"), std::optional<Shortcut>(Shortcut(Qt::Key_Tab, ShortcutModifier::Control)));
        // The fix shortcut lives only in the registry: no stored array and no menu rebuild.
        QVERIFY(!f.defaults->contains("customShortcut"));
        QCOMPARE(f.shell.menuRebuilds, 0);
    }

    void refusedCombinationsSayWhy_data()
    {
        // Keys and modifiers travel as ints so they fit QTest data columns; hint is a substring
        // the hint text must contain.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("hint");
        QTest::newRow("bare letter") << int(Qt::Key_K) << int(Qt::NoModifier) << "Add Ctrl, Alt, Shift or Super";
        QTest::newRow("shift and letter") << int(Qt::Key_K) << int(Qt::ShiftModifier) << "Shift alone";
        QTest::newRow("unknown key") << int(Qt::Key_Exclam) << int(Qt::AltModifier) << "can't be used";
        QTest::newRow("arrow for the prompt picker") << int(Qt::Key_Left) << int(Qt::AltModifier) << "prompt picker";
        QTest::newRow("F5 for the prompt picker") << int(Qt::Key_F5) << int(Qt::ControlModifier) << "prompt picker";
    }
    void refusedCombinationsSayWhy()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, hint);
        Fixture f;
        clickField(f.picker());
        QTest::keyClick(&f.picker(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(f.picker().isRecording()); // still waiting for a usable combination
        QVERIFY(f.picker().isHintVisible());
        QVERIFY2(f.picker().hintText().contains(hint), qPrintable(f.picker().hintText()));
        // A refused press leaves the old Alt+J registered.
        QCOMPARE(f.registry.shortcut("PopupFixer"), std::optional<Shortcut>(altJ));
        QVERIFY(!f.defaults->contains("customShortcut"));

        // Escape ends the recording without a change, and the original three combinations are
        // grabbed again.
        QTest::keyClick(&f.picker(), Qt::Key_Escape);
        QVERIFY(!f.picker().isRecording());
        QCOMPARE(f.registry.grabbed(), (QSet<Shortcut>{altS, altJ, altT}));
    }

    // One combination for two Quillo shortcuts would run both on one press.
    void combinationOfAnotherQuilloShortcutIsRefused_data()
    {
        QTest::addColumn<bool>("fixRecorder"); // else the prompt picker's
        QTest::addColumn<QStringList>("customShortcut");
        QTest::addColumn<QStringList>("voiceShortcut");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        // An empty holder marks a row where the press is expected to be recorded.
        QTest::addColumn<QString>("holder"); // empty: recorded
        const QStringList none;
        const int alt = Qt::AltModifier;
        QTest::newRow("fix takes the prompt picker's")
            << true << none << none << int(Qt::Key_J) << alt << "Open prompt picker";
        QTest::newRow("prompt picker takes fix's")
            << false << none << none << int(Qt::Key_S) << alt << "Fix current line";
        QTest::newRow("prompt picker takes push-to-talk's")
            << false << none << none << int(Qt::Key_T) << alt << "Hold for voice mode";
        QTest::newRow("stored prompt picker array")
            << true << QStringList{"⌥", "k"} << none << int(Qt::Key_K) << alt << "Open prompt picker";
        QTest::newRow("stored push-to-talk array")
            << false << none << QStringList{"⌃", "⌥", "R"} << int(Qt::Key_R)
            << int(Qt::ControlModifier | Qt::AltModifier) << "Hold for voice mode";
        // Pressing the picker's own stored combination again is accepted, not refused as a clash.
        QTest::newRow("its own combination again")
            << false << QStringList{"⌥", "J"} << none << int(Qt::Key_J) << alt << "";
    }
    void combinationOfAnotherQuilloShortcutIsRefused()
    {
        QFETCH(bool, fixRecorder);
        QFETCH(QStringList, customShortcut);
        QFETCH(QStringList, voiceShortcut);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, holder);
        Fixture f;
        if (!customShortcut.isEmpty())
            f.defaults->setStringArray("customShortcut", customShortcut);
        if (!voiceShortcut.isEmpty())
            f.defaults->setStringArray("voiceShortcut", voiceShortcut);
        ShortcutRecorder& recorder = fixRecorder ? f.fix() : f.picker();
        const QString name = fixRecorder ? "fix" : "PopupFixer";
        const auto before = f.registry.shortcut(name);
        // Every row holds Alt, so Option is always set, and Control is added only when the row
        // holds Ctrl. For example, the push-to-talk row gives Control|Option with R, shown as the
        // hint's display text.
        ShortcutModifiers held = ShortcutModifier::Option;
        if (modifiers & Qt::ControlModifier)
            held |= ShortcutModifier::Control;
        const Shortcut pressed(key, held);

        clickField(recorder);
        QTest::keyClick(&recorder, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        if (holder.isEmpty()) {
            QVERIFY(!recorder.isRecording());
            QVERIFY2(!recorder.isHintVisible(), qPrintable(recorder.hintText()));
            QCOMPARE(f.registry.shortcut(name), std::optional<Shortcut>(pressed));
            return;
        }
        QVERIFY(recorder.isRecording()); // still waiting for a usable combination
        QVERIFY(recorder.isHintVisible());
        // The hint must name both the shortcut that already holds the combination and the pressed
        // combination itself.
        QVERIFY2(recorder.hintText().contains(holder)
                && recorder.hintText().contains(ShortcutSymbols::displayText(pressed)),
            qPrintable(recorder.hintText()));
        QCOMPARE(f.registry.shortcut(name), before);
        // value_or turns an absent array into an empty list so it can be compared with the rows
        // that store none.
        QCOMPARE(f.defaults->stringArray("customShortcut").value_or(QStringList()), customShortcut);
    }

    void combinationHeldElsewhereIsShown()
    {
        Fixture f;
        const Shortcut altM(Qt::Key_M, ShortcutModifier::Option);
        // This combination is marked as held by something outside Quillo, so a recording of it is
        // refused.
        f.registry.takenByOthers.insert(altM);
        clickField(f.picker());
        QTest::keyClick(&f.picker(), Qt::Key_M, Qt::AltModifier);
        QVERIFY(f.picker().isHintVisible());
        QVERIFY2(f.picker().hintText().contains("Alt+M"), qPrintable(f.picker().hintText()));

        // A later usable press hides the previous hint.
        clickField(f.picker());
        QTest::keyClick(&f.picker(), Qt::Key_K, Qt::AltModifier);
        QVERIFY(!f.picker().isHintVisible());
    }

    // The two recorders' fields start at the same x, in the tab's pixels (test_shortcutsview_scaled
    // runs this at a 1.5 scale, where a logical pixel is not a whole device pixel).
    void recordersStandInLine()
    {
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const auto left = [&](ShortcutRecorder& recorder) {
            const QWidget* field = recorder.findChild<QPushButton*>("shortcutField");
            // Scaling by the device pixel ratio and rounding compares positions in device pixels,
            // where a half-pixel offset at 1.5 would show.
            return qRound(field->mapTo(&f.view, QPointF(0, 0)).x() * f.view.devicePixelRatioF());
        };
        QCOMPARE(left(f.picker()), left(f.fix()));
    }

    // A recorder that has the keyboard rings its field on every side, clear of the field and of
    // the clear button; without the keyboard it shows no ring.
    void focusedRecorderIsRingedAllAround()
    {
        // It stays alive for the whole test, so the ring it provides is in place for both grabs.
        const FocusRings rings; // the application's ring, as the shell installs it
        Fixture f;
        f.view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.view));
        for (ShortcutRecorder* recorder : {&f.fix(), &f.picker()}) {
            // The ring lies over the window, above the controls, as the window shows it.
            const QRect area(recorder->mapTo(&f.view, QPoint(0, 0)), recorder->size());
            const QRect field = recorder->findChild<QPushButton*>("shortcutField")->geometry();
            // Both images come from the same window area, one before and one after focus, so only
            // what focus changes differs.
            recorder->clearFocus();
            const QImage unfocused = f.view.grab(area).toImage();
            recorder->setFocus(Qt::TabFocusReason);
            QVERIFY(recorder->hasFocus());
            const QImage focused = f.view.grab(area).toImage();
            QCOMPARE(focused.size(), unfocused.size());
            // At 2 px outside the field, over 90% of every side's straight part must change.
            const double share = ringedShare(focused, unfocused, field, 2);
            QVERIFY2(share > 0.9, qPrintable(QString("ringed: %1").arg(share)));
            // At 5 px, at least one side must be unchanged, so the change is a thin ring and not a
            // wider repaint.
            QCOMPARE(ringedShare(focused, unfocused, field, 5), 0.0); // a ring, not a changed background
        }
    }

    // The hold key pressed and released alone is the push-to-talk choice ["fn"]; with another key it is Ctrl.
    void holdKeyAloneRecordsFn()
    {
        ShortcutRecorder recorder;
        // The recorder is told to accept this keysym as a hold key.
        recorder.setAcceptsHoldKey(true, ShortcutSymbols::RightControlKeysym);
        recorder.show();
        QSignalSpy recorded(&recorder, &ShortcutRecorder::symbolsRecorded);
        const auto rightCtrl = [&recorder](QEvent::Type type, Qt::KeyboardModifiers modifiers) {
            // The event is built by hand so it carries the right-Control keysym (native scan code
            // 105) that the recorder is set to accept.
            QKeyEvent event(type, Qt::Key_Control, modifiers, 105, ShortcutSymbols::RightControlKeysym, 0);
            QApplication::sendEvent(&recorder, &event);
        };

        recorder.startRecording();
        rightCtrl(QEvent::KeyPress, Qt::ControlModifier);
        rightCtrl(QEvent::KeyRelease, Qt::NoModifier);
        // A press and release with nothing between them emits once with ["fn"], and the field
        // names the key.
        QCOMPARE(recorded.count(), 1);
        QCOMPARE(recorded.last().at(0).toStringList(), QStringList{"fn"});
        QCOMPARE(recorder.findChild<QPushButton*>("shortcutField")->text(), QString("Right Ctrl"));

        recorder.startRecording();
        rightCtrl(QEvent::KeyPress, Qt::ControlModifier);
        QTest::keyClick(&recorder, Qt::Key_K, Qt::ControlModifier);
        // Because K was pressed while holding, the release emits nothing more; the count stays at
        // 2, with Ctrl+K recorded.
        rightCtrl(QEvent::KeyRelease, Qt::NoModifier);
        QCOMPARE(recorded.count(), 2);
        QCOMPARE(recorded.last().at(0).toStringList(), (QStringList{"⌃", "K"}));
    }
};

QTEST_MAIN(TestShortcutsView)
#include "tst_shortcutsview.moc"
