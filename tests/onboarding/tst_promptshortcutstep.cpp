/*
 * Tests PromptShortcutStep against a FakeShortcutRegistry and private defaults. Fixture optionally
 * writes a stored value before it builds the page, defines the shell's fix (Alt+S) and popupFixer
 * (Alt+J) names, puts the page under a QLineEdit and activates it. The tests read back what the
 * page stored, click its buttons by their visible text and send key presses to the field. They
 * also check that the registry's grabs are suspended while a recording runs and restored however
 * it ends.
 */
#include "FakeShortcutRegistry.h"
#include "PromptShortcutStep.h"
#include "SettingsKeys.h"
#include "ShortcutsController.h"
#include "TemporaryDefaults.h"
#include "Timings.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

namespace {

// altJ is what the page falls back to, and it stays stored whenever a recording is refused,
// cancelled or left.
const QStringList altJ = {"⌥", "J"};
const QStringList ctrlAltK = {"⌃", "⌥", "K"};

// The page in a window beside a text field, as the onboarding shows it among other controls.
struct Fixture {
    TemporaryDefaults defaults{TemporaryDefaults::Scope::Private};
    FakeShortcutRegistry registry;
    QWidget window;
    // pressWhileRecording focuses this field and sends its keys here. The field must stay empty,
    // which shows that the page takes the keys while it records.
    QLineEdit* field = new QLineEdit(&window);
    // The window is the parent, yet the "gone" row deletes the page directly to end a recording.
    PromptShortcutStep* page = nullptr;
    // Counts calls of the first navigation callback, which the Next button triggers.
    int nexts = 0;

    explicit Fixture(const std::optional<QVariant>& stored = std::nullopt)
    {
        // The value is written before the page is built, so the page's first read sees it.
        if (stored)
            defaults->setValue(SettingsKeys::customShortcut, *stored);
        // The shell's names: "fix" holds Alt+S.
        registry.define(ShortcutName::fix, Shortcut(Qt::Key_S, ShortcutModifier::Option));
        // popupFixer holds Alt+J, the same keys as the default. idlePageSaysWhenTheShortcutIsTaken
        // disables this name before marking Alt+J as taken by others.
        registry.define(ShortcutName::popupFixer, Shortcut(Qt::Key_J, ShortcutModifier::Option));
        page = new PromptShortcutStep(registry, *defaults, &window);
        page->setNavigation([this] { ++nexts; }, [] {});
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(field);
        layout->addWidget(page);
        window.resize(440, 500);
        window.show();
        // Once the page is active, the tests expect the registry's shortcuts to be grabbed, for
        // example Alt+S.
        page->setActive(true);
    }
    // Reads back the array the page wrote. The tests compare it with std::optional wrapping the
    // expected list.
    std::optional<QStringList> stored() const { return defaults->stringArray(SettingsKeys::customShortcut); }
    QAbstractButton* button(const QString& text) const
    {
        // Only buttons visible within the page count, so a button with the same text that is
        // hidden at the moment is skipped. The result is nullptr when nothing matches.
        for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(page) && b->text() == text)
                return b;
        }
        return nullptr;
    }
};

} // namespace

// The prompt-shortcut page: the stored shortcut it shows, what a recording stores or refuses and
// why, and that the global shortcuts are given back while it records.
class TestPromptShortcutStep : public QObject {
    Q_OBJECT

private slots:
    // Fast timings are set once for every test in the class.
    void initTestCase() { Timings::setCurrent(Timings::fast()); }

    // What the shell could not apply is replaced by Alt+J at once.
    void storedShortcutOrTheDefault_data()
    {
        QTest::addColumn<std::optional<QVariant>>("stored");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<QStringList>("keycaps");
        QTest::newRow("missing") << std::optional<QVariant>() << altJ << QStringList{"Alt", "J"};
        QTest::newRow("empty") << std::optional<QVariant>(QStringList()) << altJ << QStringList{"Alt", "J"};
        QTest::newRow("not a list") << std::optional<QVariant>(42) << altJ << QStringList{"Alt", "J"};
        // F5 is the key the picker cannot read back (see the hint row below), so the whole array
        // is refused.
        QTest::newRow("no usable key") << std::optional<QVariant>(QStringList{"⌥", "F5"}) << altJ
                                       << QStringList{"Alt", "J"};
        QTest::newRow("own") << std::optional<QVariant>(ctrlAltK) << ctrlAltK << QStringList{"Ctrl", "Alt", "K"};
    }
    void storedShortcutOrTheDefault()
    {
        QFETCH(QStringList, keycaps);
        QFETCH(QStringList, shown);
        QFETCH(std::optional<QVariant>, stored);
        Fixture f(stored);
        QCOMPARE(f.page->recordedKeys(), shown);
        // The shown fallback is also written back, so a missing, empty, non-list or F5 value ends
        // up stored as altJ.
        QCOMPARE(f.stored(), std::optional<QStringList>(shown));
        QCOMPARE(f.page->keycapLabels(), keycaps);
    }

    // One press of modifiers + key decides: stored (the recording ends) or refused with a hint (it
    // goes on, nothing stored). The keys never reach the focused field.
    void pressWhileRecording_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("stored");
        QTest::addColumn<QString>("hint");
        // These are Qt modifiers. The page turns them into symbols, so Ctrl+Alt+K is stored as
        // {"⌃", "⌥", "K"}.
        const int ctrlAlt = int(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("ctrl+alt+k") << int(Qt::Key_K) << ctrlAlt << ctrlAltK << QString();
        // A space is stored as "SPACE", the spelling the matchers also accept.
        QTest::newRow("alt+space") << int(Qt::Key_Space) << int(Qt::AltModifier) << QStringList{"⌥", "SPACE"}
                                   << QString();
        QTest::newRow("bare letter") << int(Qt::Key_K) << 0 << altJ << "Add Ctrl, Alt, Shift or Super";
        QTest::newRow("shift+letter") << int(Qt::Key_K) << int(Qt::ShiftModifier) << altJ << "Shift alone";
        QTest::newRow("key the picker cannot read back")
            << int(Qt::Key_F5) << int(Qt::AltModifier) << altJ << "for the prompt picker";
        // Alt+S belongs to the fix name defined in Fixture, so the hint names that action.
        QTest::newRow("another Quillo shortcut")
            << int(Qt::Key_S) << int(Qt::AltModifier) << altJ << "already used for \"Fix current line\"";
        // Ctrl+Alt+L counts as another program's only because pressWhileRecording adds it to
        // takenByOthers.
        QTest::newRow("another program") << int(Qt::Key_L) << ctrlAlt << altJ
                                         << "Another program already uses Ctrl+Alt+L";
    }
    void pressWhileRecording()
    {
        QFETCH(QStringList, stored);
        QFETCH(QString, hint);
        QFETCH(int, modifiers);
        QFETCH(int, key);
        Fixture f;
        f.registry.takenByOthers.insert(Shortcut(Qt::Key_L, ShortcutModifier::Control | ShortcutModifier::Option));
        f.field->setFocus();
        // Clicking Change starts recording while the focus stays on the field.
        f.button("Change")->click();
        QVERIFY(f.page->isRecording());

        QTest::keyClick(f.field, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(f.stored(), std::optional<QStringList>(stored));
        // A refused press keeps the recording going, and a stored one ends it. So isRecording
        // matches whether the row expects a hint.
        QCOMPARE(f.page->isRecording(), !hint.isEmpty());
        QVERIFY2(hint.isEmpty() ? f.page->hintText().isEmpty() : f.page->hintText().contains(hint),
            qPrintable(f.page->hintText()));
        QVERIFY(f.field->text().isEmpty());
        if (hint.isEmpty())
            QCOMPARE(f.page->recordedKeys(), f.stored().value());
    }

    // Every grab is given back for the recording, however it ends, and taken again after it.
    void recordingReleasesTheGlobalShortcuts_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("recorded") << "recorded";
        QTest::newRow("escape") << "escape";
        QTest::newRow("cancel") << "cancel";
        QTest::newRow("page left") << "left";
        QTest::newRow("page gone") << "gone";
    }
    void recordingReleasesTheGlobalShortcuts()
    {
        QFETCH(QString, end);
        Fixture f;
        // Before recording, the registry holds the fix shortcut.
        QVERIFY(f.registry.isGrabbed(Shortcut(Qt::Key_S, ShortcutModifier::Option)));
        f.page->startRecording();
        // startRecording gives back every grab.
        QVERIFY(f.registry.grabbed().isEmpty());

        if (end == "recorded")
            QTest::keyClick(f.field, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        else if (end == "escape")
            QTest::keyClick(f.field, Qt::Key_Escape);
        else if (end == "cancel")
            f.button("Cancel")->click();
        else if (end == "left")
            f.page->setActive(false);
        else
            delete f.page;
        // Every way of ending lifts the suspension and grabs Alt+S again, even when the page is
        // deleted.
        QVERIFY(!f.registry.grabsSuspended());
        QVERIFY(f.registry.isGrabbed(Shortcut(Qt::Key_S, ShortcutModifier::Option)));
        // In the "gone" row the page has been deleted, so its state is not read.
        if (end != "gone")
            QVERIFY(!f.page->isRecording());
        // Only a recorded press changes the store, to ctrlAltK. Every other ending leaves altJ.
        if (end != "recorded")
            QCOMPARE(f.stored(), std::optional<QStringList>(altJ));
    }

    // Modifiers alone are shown as they are held and stored never.
    void modifiersAloneThenCancel()
    {
        Fixture f;
        f.page->startRecording();
        // Holding Ctrl alone shows "Ctrl+…" as live text without storing anything.
        QTest::keyPress(f.field, Qt::Key_Control, Qt::ControlModifier);
        QCOMPARE(f.page->liveText(), QString("Ctrl+…"));
        QTest::keyRelease(f.field, Qt::Key_Control, Qt::NoModifier);
        f.button("Cancel")->click();
        QCOMPARE(f.stored(), std::optional<QStringList>(altJ));
        QCOMPARE(f.page->keycapLabels(), (QStringList{"Alt", "J"}));
    }

    // A stored shortcut that another program took since is pointed out on the idle page.
    void idlePageSaysWhenTheShortcutIsTaken()
    {
        Fixture f;
        // Joins the texts of every label, so the check finds the warning whichever label holds it.
        const auto subtitle = [&f] {
            QStringList texts;
            for (QLabel* label : f.page->findChildren<QLabel*>())
                texts << label->text();
            return texts.join('\n');
        };
        QVERIFY(!subtitle().contains("Another program"));
        f.registry.disable({ShortcutName::popupFixer}); // as while the onboarding window is open
        f.registry.takenByOthers.insert(Shortcut(Qt::Key_J, ShortcutModifier::Option));
        // Turning the page off and on again makes it check its stored shortcut once more.
        f.page->setActive(false);
        f.page->setActive(true);
        QVERIFY(subtitle().contains("Another program already uses Alt+J"));
    }

    void nextMovesOnWithoutRecording()
    {
        Fixture f;
        f.button("Next")->click();
        QCOMPARE(f.nexts, 1);
        QCOMPARE(f.stored(), std::optional<QStringList>(altJ));
    }

    void controlsAreNamedAndFocusable()
    {
        Fixture f;
        const auto buttons = f.page->findChildren<QAbstractButton*>();
        // At least four buttons are expected. The "exampleKeys" one only displays keys and is
        // skipped.
        QVERIFY(buttons.size() >= 4);
        for (QAbstractButton* button : buttons) {
            if (button->objectName() == "exampleKeys")
                continue; // display only, never focused
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
            QVERIFY2(accessible && !accessible->text(QAccessible::Name).isEmpty(), qPrintable(button->text()));
            // Checks only the tab-focus bit, so a policy such as StrongFocus also passes.
            QVERIFY(button->focusPolicy() & Qt::TabFocus);
        }
    }
};

QTEST_MAIN(TestPromptShortcutStep)
#include "tst_promptshortcutstep.moc"
