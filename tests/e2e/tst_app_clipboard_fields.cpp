// The user's clipboard on the built application's paste road, with a clipboard manager beside it
// (tests/e2e/clipboard_manager.cpp reads every new clipboard, as a desktop's manager does): a
// dictation or a fix into Quillo's own text fields gives the user's copied text and image back
// without a word; a terminal's fix keeps the selection's blanks, and its paste gives the user's
// earlier PRIMARY selection back; a dictation started in the reminder that closes during the hold
// is told, never pasted where the keyboard went. A fresh profile each time, the user's clipboard
// copied in another application. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "OnboardingWalk.h"
#include "UserVoice.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "ClipboardManagerProcess.h"

namespace {

const QString kNotRestored = QStringLiteral(
    "Your clipboard could not be restored: the application did not take the pasted text, which is still on the "
    "clipboard.");
const QString kTerminalFixNotice = QStringLiteral(
    "The fixed text is on the clipboard: a terminal cannot replace a selection.");
const QString kTranscript = QStringLiteral("Testing one two three.");
constexpr int kGiveBackDeadlineMs = 10000; // the product's: a paste not read by then is told
constexpr int kReminderMs = 15000;         // the reminder's own close, shortened to fit a hold

// Quillo's own text fields the user dictates or fixes into.
enum class Field { VocabularyWord, ReplyInstruction, PromptDescription };

bool isReminder(const QRect& rect) { return rect.width() == 300 && rect.height() >= 300; }

// Any element of `node`'s tree that takes typed text and holds `text`.
bool holdsText(const AccessibilityElementInfo& node, const QString& text)
{
    if (node.selectedText && node.text == text)
        return true;
    return std::any_of(node.children.begin(), node.children.end(),
        [&](const AccessibilityElementInfo& child) { return holdsText(child, text); });
}

} // namespace

Q_DECLARE_METATYPE(Field)

class TestAppClipboardFields : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    std::unique_ptr<ClipboardManager> m_manager;
    std::unique_ptr<TargetEditor> m_editor; // where the user copied their clipboard; reads it back
    UserVoice m_voice{m_app, m_standin};
    qsizetype m_caseStart = 0;

    bool textFieldFocused() { return ::textFieldFocused(*m_platform->accessibility, m_app.pid()); }

    // The active window once it is one of ours, not one shown `before`.
    std::optional<WindowInfo> activeWindowOfOurs(const QList<ShownWindow>& before)
    {
        std::optional<WindowInfo> found;
        (void)QTest::qWaitFor(
            [&] {
            const std::optional<WindowInfo> active = m_platform->windows->activeWindow();
            const auto isActive = [&](const ShownWindow& w) { return active && w.id == active->id; };
            const QList<ShownWindow> shown = m_app.windows();
            if (std::any_of(shown.begin(), shown.end(), isActive)
                && std::none_of(before.begin(), before.end(), isActive))
                found = active;
            return found.has_value();
            },
            10000);
        return found;
    }

    // A tray menu item counted up from the menu's end: the window it opens, once active.
    std::optional<WindowInfo> openFromTray(int upsFromTheEnd)
    {
        const QList<ShownWindow> before = m_app.windows();
        if (!chooseInTrayMenu(m_app, upsFromTheEnd))
            return std::nullopt;
        return activeWindowOfOurs(before);
    }

    // Alt+J over the active window: the picker, once its text field has the keyboard. Verifies.
    std::optional<WindowInfo> openPicker()
    {
        const QList<ShownWindow> before = m_app.windows();
        std::optional<WindowInfo> picker;
        [&] {
            QVERIFY(keys({"alt+j"}));
            const std::optional<ShownWindow> shown = m_app.waitForNewWindow(before, shape::picker);
            QVERIFY2(shown, qPrintable("no picker" + m_app.tail()));
            QVERIFY2(m_platform->waitActive(shown->id), "the picker did not become the active window");
            // Keys typed before its field has the keyboard would be lost, as a user's would.
            QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(); }, 5000),
                "the picker's text field did not get the keyboard");
            picker = m_platform->windows->activeWindow();
            }();
        return picker;
    }

    // Holds Right Ctrl (the hold key of a new user) while the utterance plays, then lets go; true
    // once the stand-in heard it all.
    bool dictate() { return m_voice.dictate("Control_R", kTranscript); }

    bool fieldHolds(const WindowInfo& window, const QString& text)
    {
        std::optional<std::optional<AccessibilityElementInfo>> tree;
        m_platform->accessibility->windowTree(window,
            [&](const std::optional<AccessibilityElementInfo>& read) { tree = read; });
        return QTest::qWaitFor([&] { return tree.has_value(); }, 5000) && *tree && holdsText(**tree, text);
    }

    // PRIMARY as a middle click pastes it.
    QString primary() { return QString::fromUtf8(QByteArray::fromBase64(m_editor->command("primary").mid(8))); }

    // The first new user's walk through the onboarding by keyboard, to its end: the reminder at
    // the tray icon, once shown. Verifies.
    std::optional<ShownWindow> walkThroughOnboarding()
    {
        std::optional<ShownWindow> reminder;
        const qsizetype from = m_app.mark();
        OnboardingWalk walk(m_app);
        const auto step = [&](const QStringList& pressed, int number) { return walk.stepWith(pressed, number); };
        [&] {
            const std::optional<ShownWindow> window = m_app.waitForNewWindow({}, shape::onboarding, 15000);
            QVERIFY2(window, qPrintable("no onboarding window" + m_app.tail()));
            QVERIFY(m_platform->waitActive(window->id));
            QVERIFY(step({"Return"}, 1)); // the welcome's particles never hold still: no settling there
            // The accessibility page's button: "Continue" when it is on, else "Enable Access" and
            // then "Continue".
            QVERIFY(keys({"Return"}));
            QVERIFY(QTest::qWaitFor(
                [&] {
                return m_app.logged("Accessibility access granted", from) || m_app.logged("Onboarding step 2", from);
                },
                15000));
            if (!m_app.logged("Onboarding step 2", from))
                QVERIFY(step({"Return"}, 2));
            QVERIFY(m_app.waitForLog("Checking microphone status: 0", from, 15000));
            QVERIFY(walk.pageSettled());
            QVERIFY(step({"Return"}, 3));
            QVERIFY(step({"Right"}, 4));
            QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(), 5000); // the practice box: Tab leaves it
            QVERIFY(step({"Tab", "Right"}, 5));
            QVERIFY(step({"Right"}, 6));
            QVERIFY(step({"Right"}, 7));
            QVERIFY(step({"Right"}, 8));
            QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(), 5000);
            QVERIFY(xdotool({"type", "--delay", "30", "Ada"}));
            QVERIFY(keys({"Tab"}));
            QVERIFY(xdotool({"type", "--delay", "30", "Lovelace"}));
            const QList<ShownWindow> before = m_app.windows();
            QVERIFY(keys({"Tab", "Tab", "Tab", "Return"})); // past English and "+" to Continue
            QVERIFY2(m_app.waitForLog("Setting onboarding completed", from), qPrintable(m_app.tail()));
            QVERIFY(m_app.waitUntilGone(window->id));
            reminder = m_app.waitForNewWindow(before, isReminder);
            QVERIFY2(reminder, qPrintable("no reminder at the tray icon" + m_app.tail()));
            }();
        return reminder;
    }

    // What a dictation or fix of `pasted` into one of our own fields leaves behind, the manager
    // having read it too: the user's clipboard back at once, and no notice. Verifies.
    void clipboardBackWithoutANotice(const QString& pasted, const QByteArray& png, int managerReadsBefore)
    {
        QVERIFY2(m_app.waitForLog("textToPaste", m_caseStart), qPrintable(m_app.tail()));
        QElapsedTimer sincePaste;
        sincePaste.start();
        QVERIFY2(usersClipboardBack(*m_editor, png, kGiveBackDeadlineMs + 2000),
            "the user's clipboard did not come back");
        // A negative check: no notice comes until the paste's give-back deadline is well past.
        QVERIFY2(!QTest::qWaitFor([&] { return m_app.logged("Notice shown", m_caseStart); },
                     int(qMax<qint64>(0, kGiveBackDeadlineMs + 2000 - sincePaste.elapsed()))),
            qPrintable(m_app.tail()));
        QVERIFY(!m_app.logged(noticeLogLine(kNotRestored), m_caseStart));
        QVERIFY2(usersClipboardBack(*m_editor, png, 0), "the user's clipboard did not stay");
        QVERIFY2(m_manager->readSince(managerReadsBefore, pasted.toUtf8().size()),
            "the clipboard manager did not read the pasted text");
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariable("QUILLO_E2E_MIC_SINK").isEmpty(), "run under tests/e2e/session.sh");
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        QVERIFY(writeProfilePastOnboarding(m_home.path())); // a fresh profile
        QVERIFY(m_voice.record(m_home.path()));

        m_manager = std::make_unique<ClipboardManager>();
        QVERIFY2(m_manager->waitReady(), "the clipboard manager did not start");
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        QProcessEnvironment environment = webEngineEnvironment();
        environment.insert("QUILLO_TIMINGS", QStringLiteral("reminderPopoverMs=%1").arg(kReminderMs));
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));
        m_editor = std::make_unique<TargetEditor>("Copied from here", QString());
        QVERIFY(m_editor->window());
    }

    void init()
    {
        m_caseStart = m_app.mark();
        QVERIFY(m_standin.reset());
    }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        (void)xdotool({"keyup", "Control_R"}); // never leave the hold key down for the next case
        QVERIFY2(closePickersLeftOpen(m_app, 5000), qPrintable(m_app.tail()));
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
    }

    // Our own window reads our offer inside the process, with no request the X server sees: that
    // read is the paste, though the manager was the last outside reader.
    void ownFieldTakesThePaste_data()
    {
        QTest::addColumn<Field>("field");
        QTest::newRow("dictation into the vocabulary's new word") << Field::VocabularyWord;
        QTest::newRow("dictation into the reply's instruction") << Field::ReplyInstruction;
        QTest::newRow("fix in the prompt editor's description") << Field::PromptDescription;
    }
    void ownFieldTakesThePaste()
    {
        QFETCH(Field, field);
        QVERIFY(m_editor->command("settext " + QByteArray().toBase64()) == "OK");
        const int reads = m_manager->reads();
        const QByteArray png = copyUsersClipboard(*m_editor);
        QVERIFY(!png.isEmpty());
        QTRY_VERIFY(m_manager->reads() > reads); // it read the user's copy
        std::optional<WindowInfo> window;
        QString expected = kTranscript;

        switch (field) {
        case Field::VocabularyWord: {
            window = openFromTray(7); // Quit, Check for Updates…, three pages, Onboarding, Vocabulary
            QVERIFY2(window, qPrintable("no vocabulary window" + m_app.tail()));
            QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(); }, 5000), "the word field has no keyboard");
            QVERIFY2(dictate(), qPrintable(m_app.tail()));
            break;
        }
        case Field::ReplyInstruction: {
            // Nothing selected: the picker opens as the reply panel, its instruction field ready.
            QVERIFY(activate(m_editor->window()));
            const qsizetype mark = m_app.mark();
            window = openPicker();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(m_app.waitForLog("isReplyMode: true", mark));
            QVERIFY2(dictate(), qPrintable(m_app.tail()));
            break;
        }
        case Field::PromptDescription: {
            window = openFromTray(8); // … Vocabulary, Prompt editor
            QVERIFY2(window, qPrintable("no prompt editor" + m_app.tail()));
            QVERIFY(waitForStillPicture(window->frame)); // the detail takes the keyboard once painted
            // A new prompt: its title, past the icon button to the description, typed and selected.
            QVERIFY(keys({"ctrl+n"}));
            QVERIFY(xdotool({"type", "--delay", "20", "Fields test"}));
            QVERIFY(keys({"Tab", "Tab"}));
            const QString description = QStringLiteral("this has an eror");
            QVERIFY(xdotool({"type", "--delay", "20", description}));
            QTRY_VERIFY_WITH_TIMEOUT(fieldHolds(*window, description), 5000);
            QVERIFY(keys({"ctrl+a"}));
            const std::optional<WindowInfo> picker = openPicker();
            if (QTest::currentTestFailed())
                return;
            QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
            QVERIFY(keys({"Return"}));
            QVERIFY2(m_app.waitUntilGone(picker->id), "the picker stayed open");
            expected = standinRewrite(description);
            break;
        }
        }
        QTRY_VERIFY2_WITH_TIMEOUT(fieldHolds(*window, expected), qPrintable(m_app.tail()), 15000);
        clipboardBackWithoutANotice(expected, png, reads);
        if (field == Field::VocabularyWord) // closed as a user closes it
            QVERIFY(activate(window->id) && keys({"alt+F4"}) && m_app.waitUntilGone(window->id));
    }

    // A terminal's selection with a blank at its start: a terminal cannot replace it, so its fix
    // goes to the clipboard, with the same blank in front.
    void terminalFixKeepsTheSelectionsBlanks()
    {
        TerminalProgram terminal(QStringLiteral("$ echo this # and a note"));
        const std::optional<WindowInfo> window = m_platform->activeWindowOf(terminal.pid());
        QVERIFY(window && window->isTerminal);
        QTRY_COMPARE(terminal.interrupts(), 0);
        // The user drags over " echo this": from the blank after "$" into the blank after the last
        // letter (xterm's selection ends before the cell under the pointer), across its cells (60 ×
        // 8 inside a 2-pixel border).
        const QSize cell((window->frame.width() - 4) / 60, (window->frame.height() - 4) / 8);
        const auto at = [&](int column) {
            return QStringList{"mousemove", "--window", QString::number(window->id),
                QString::number(2 + column * cell.width() + cell.width() / 4), QString::number(2 + cell.height() / 2)};
        };
        QVERIFY(xdotool(at(1) + QStringList{"mousedown", "1"} + at(11) + QStringList{"mouseup", "1"}));
        QTRY_COMPARE(primary(), QStringLiteral(" echo this"));

        const std::optional<WindowInfo> picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
        QVERIFY(keys({"Return"}));
        QVERIFY2(m_app.waitForLog(noticeLogLine(kTerminalFixNotice), m_caseStart, 15000), qPrintable(m_app.tail()));
        QTRY_COMPARE(clipboardText(), QStringLiteral(" Echo this."));
        QCOMPARE(m_standin.state("fix").value("last").toObject().value("body").toObject().value("selectedText"),
            QJsonValue(" echo this"));
        QCOMPARE(terminal.typed(), QString());
        QCOMPARE(terminal.interrupts(), 0);
    }

    // xterm pastes PRIMARY: the text selected elsewhere before the dictation is PRIMARY's again
    // afterwards, as the clipboard is the user's again.
    void terminalPasteGivesPrimaryBack()
    {
        const QByteArray png = copyUsersClipboard(*m_editor);
        QVERIFY(!png.isEmpty());
        const QString selected = QStringLiteral("selected elsewhere");
        QGuiApplication::clipboard()->setText(selected, QClipboard::Selection);
        QTRY_COMPARE(primary(), selected);
        TerminalProgram terminal(QStringLiteral("ready"));
        QVERIFY(m_platform->activeWindowOf(terminal.pid()));
        QTRY_COMPARE(terminal.interrupts(), 0);

        QVERIFY2(dictate(), qPrintable(m_app.tail()));
        QTRY_COMPARE_WITH_TIMEOUT(terminal.typed(), kTranscript, 15000);
        QVERIFY(usersClipboardBack(*m_editor, png));
        QTRY_COMPARE(primary(), selected);
        QCOMPARE(terminal.interrupts(), 0);
        QVERIFY2(!m_app.logged("Notice shown", m_caseStart), qPrintable(m_app.tail()));
    }

    // A new user clicks into the reminder at the end of the walk-through and dictates; the
    // reminder's own timer closes it during the hold, and the keyboard goes to the editor. The
    // transcript was for the reminder: it stays on the clipboard, the user told, and the editor
    // gets nothing.
    void reminderClosingDuringTheHold()
    {
        m_app.stop();
        QTemporaryDir home;
        QVERIFY(home.isValid());
        QVERIFY(m_editor->command("settext " + QByteArray().toBase64()) == "OK");
        QVERIFY(activate(m_editor->window()));
        QProcessEnvironment environment = webEngineEnvironment();
        environment.insert("QUILLO_TIMINGS", QStringLiteral("reminderPopoverMs=%1").arg(kReminderMs));
        m_caseStart = m_app.mark();
        QVERIFY2(m_app.start(home.path(), m_standin, environment), qPrintable(m_app.tail()));
        const std::optional<ShownWindow> reminder = walkThroughOnboarding();
        if (QTest::currentTestFailed())
            return;
        const QPoint inside = reminder->rect.topLeft() + QPoint(reminder->rect.width() / 2, 30);
        QVERIFY(xdotool({"mousemove", QString::number(inside.x()), QString::number(inside.y()), "click", "1"}));
        QVERIFY2(m_platform->waitActive(reminder->id), "a click did not give the reminder the keyboard");

        const qsizetype dictated = m_app.mark();
        QVERIFY(m_standin.control("audio", {{"transcript", kTranscript}}));
        QVERIFY(xdotool({"keydown", "Control_R"}));
        QTRY_VERIFY_WITH_TIMEOUT(dictationDisplayShown(m_app), 10000);
        QVERIFY2(m_platform->windows->activeWindowId() == reminder->id, "the reminder went before the dictation");
        QVERIFY(m_voice.speakUntilHeard());
        // Its timer closes it during the hold; the editor is the active window at release.
        QVERIFY(m_app.waitUntilGone(reminder->id, kReminderMs + 15000));
        QVERIFY(activate(m_editor->window()));
        QVERIFY(xdotool({"keyup", "Control_R"}));
        QVERIFY2(m_app.waitForLog("could not be pasted: it stays on the clipboard", dictated, 20000),
            qPrintable(m_app.tail()));
        // Told plainly: the reminder, closed, and the transcript on the clipboard (the log has the length).
        QVERIFY2(
            m_app.waitForLog(noticeLogLine("Your dictation could not be pasted: it was started in Quillo's reminder, "
                                           "which has closed since. Your clipboard now holds the transcript."),
                dictated),
            qPrintable(m_app.tail()));
        QTRY_COMPARE(clipboardText(), kTranscript);
        QCOMPARE(m_editor->text(), QString());
        QVERIFY(!m_app.logged("textToPaste", dictated));
    }
};

QTEST_MAIN(TestAppClipboardFields)
#include "tst_app_clipboard_fields.moc"
