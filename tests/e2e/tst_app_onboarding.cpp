// The first start of the built application on the private desktop, driven with the keyboard alone
// as a new user would: the onboarding opens, a click on it only focuses it, its close button gives
// the shortcuts back, a restart resumes at the step reached; the user records Alt+K as the prompt
// shortcut and Ctrl+Alt+V as the voice shortcut, does the practices with the stand-in, completes
// it (the user's clipboard as it was), the reminder points at the tray icon, and then Alt+K, the held
// Right Ctrl and Ctrl+Alt+V work.
// A second new user leaves at once with "Don't show again" and the keys work as well. More new
// users finish the walk-through with a GTK editor open: the keyboard goes back to the editor. Run
// inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "OnboardingWalk.h"
#include "UserVoice.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "UserDefaults.h"

#include <QScopeGuard>

namespace {

bool isReminder(const QRect& rect) { return rect.width() == 300 && rect.height() >= 300; }

} // namespace

class TestAppOnboarding : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QTemporaryDir m_freshHome; // a second new user's
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    OnboardingWalk m_walk{m_app};
    std::unique_ptr<TargetEditor> m_editor;
    AtspiProbe m_probe;
    UserVoice m_voice{m_app, m_standin};
    qsizetype m_caseStart = 0;

    // The onboarding window once it is shown and has the keyboard. Verifies.
    ShownWindow waitForOnboarding(const QList<ShownWindow>& before)
    {
        const std::optional<ShownWindow> window = m_app.waitForNewWindow(before, shape::onboarding, 15000);
        [&] {
            QVERIFY2(window, qPrintable("no onboarding window" + m_app.tail()));
            QVERIFY2(QTest::qWaitFor([&] { return m_platform->windows->activeWindowId() == window->id; }, 5000),
                "the onboarding window did not become the active window");
            }();
        return window.value_or(ShownWindow{});
    }

    bool stepWith(const QStringList& pressed, int step) { return m_walk.stepWith(pressed, step); }
    bool pageSettled() { return m_walk.pageSettled(); }

    bool passAccessibility() { return m_walk.passAccessibility(); }

    std::optional<ShownWindow> onboardingWindow() const { return m_walk.window(); }

    // Holds `chord` while the utterance plays into the fake microphone, over the empty editor;
    // true once the stand-in's transcript was pasted there.
    bool dictateIntoEditor(const QString& chord, const QString& transcript)
    {
        return prepareEditor(QString(), 0, 0) && m_voice.dictate(chord, transcript)
            && QTest::qWaitFor([&] { return m_editor->text() == transcript; }, 20000);
    }

    bool passMicrophone(qsizetype from) { return m_walk.passMicrophone(from); }

    // Holds Right Ctrl while the utterance plays into the fake microphone; true once the stand-in's
    // transcript (its own when `transcript` is empty) reached the practice.
    bool dictateInPractice(const QString& transcript = QString())
    {
        const qsizetype from = m_app.mark();
        if (!m_standin.reset() || (!transcript.isEmpty() && !m_standin.control("audio", {{"transcript", transcript}}))
            || !xdotool({"keydown", "Control_R"}))
            return false;
        const bool heard = m_voice.speakUntilHeard();
        if (!xdotool({"keyup", "Control_R"}) || !heard)
            return false;
        return m_app.waitForLog(QStringLiteral("Practice transcript of"), from, 20000);
    }

    // The prompt shortcut on a practice box: the picker opens with the keyboard, Return runs the
    // first prompt and the stand-in's rewrite lands in the box.
    bool fixInPractice(const QString& shortcut)
    {
        const qsizetype from = m_app.mark();
        return m_walk.promptInPractice(shortcut) && m_app.waitForLog(QStringLiteral("Practice fix of"), from, 15000);
    }

    bool prepareEditor(const QString& text, int start, int end)
    {
        return m_editor->command("settext " + text.toUtf8().toBase64()) == "OK"
            && m_editor->command("select " + QByteArray::number(start) + ' ' + QByteArray::number(end)) == "OK"
            && activate(m_editor->window());
    }

    // The prompt shortcut over a selection: the picker opens, Return runs "Fix Grammar". Verifies.
    void pickerFixes(const QString& shortcut)
    {
        const QString text = QStringLiteral("this has an eror");
        QVERIFY(prepareEditor(text, 0, int(text.size())));
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({shortcut}));
        const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker);
        QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(m_platform->windows->activeWindowId() == picker->id, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(*m_platform->accessibility, m_app.pid()), 5000);
        QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("This has an eror."), 15000);
    }

    // Clicks `at` on the onboarding to leave it early: the window goes, and the prompt picker's
    // shortcut (the default Alt+J) and the held Right Ctrl work. Verifies.
    void leaveByClickGivesShortcutsBack(const ShownWindow& window, const QPoint& at)
    {
        QVERIFY(xdotool({"mousemove", QString::number(at.x()), QString::number(at.y())}));
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY2(m_app.waitUntilGone(window.id), qPrintable("the onboarding stayed open" + m_app.tail()));
        QVERIFY(m_app.waitForLog("onboardingWindow closed", m_caseStart));
        pickerFixes("alt+j");
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(dictateIntoEditor("Control_R", "Testing one two three."), qPrintable(m_app.tail()));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        QVERIFY2(!qEnvironmentVariable("QUILLO_E2E_MIC_SINK").isEmpty(), "run under tests/e2e/session.sh");
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        m_editor = std::make_unique<TargetEditor>("Onboarding target", QString());
        QVERIFY(m_editor->window());
        QVERIFY(m_voice.record(m_home.path()));
    }

    void init() { m_caseStart = m_app.mark(); }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        (void)xdotool({"keyup", "Control_R"});
    }

    void cleanupTestCase()
    {
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
    }

    // A fresh home: the onboarding opens at the welcome; Return walks the permission pages, the
    // arrows move it too.
    void firstStartOpensOnboarding()
    {
        const QList<ShownWindow> before;
        QVERIFY2(m_app.start(m_home.path(), m_standin, webEngineEnvironment()), qPrintable(m_app.tail()));
        waitForOnboarding(before);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_app.logged("Onboarding opens at step 0", m_caseStart));
        // While it is open the global shortcuts are off: Alt+J opens no picker.
        const QList<ShownWindow> shown = m_app.windows();
        QVERIFY(keys({"alt+j"}));
        QVERIFY(!m_app.waitForNewWindow(shown, shape::picker, 1500));
        screenshot("onboarding-0-welcome");
        QVERIFY(stepWith({"Return"}, 1)); // "Let's go!" has the keyboard
        screenshot("onboarding-1-accessibility");
        const qsizetype beforeMicrophone = m_app.mark();
        QVERIFY(passAccessibility());
        QVERIFY(passMicrophone(beforeMicrophone));
        QVERIFY(stepWith({"Left"}, 2));
        QVERIFY(stepWith({"Right"}, 3));
        screenshot("onboarding-3-shortcut");
    }

    // A click on the walk-through's background while another application is active only focuses
    // it: the window stays put when the pointer goes on, and the keys reach its pages. A drag past
    // the drag distance moves it.
    void clickFocusesAndOnlyADragMoves()
    {
        const std::optional<ShownWindow> window = onboardingWindow();
        QVERIFY(window);
        const QRect before = window->rect;
        const auto frame = [&] {
            const std::optional<ShownWindow> now = onboardingWindow();
            return now ? now->rect : QRect();
        };
        QVERIFY(prepareEditor(QString(), 0, 0));
        const QPoint background = before.topLeft() + QPoint(before.width() / 2, 20);
        const auto pointAt = [](const QPoint& p) {
            return xdotool({"mousemove", QString::number(p.x()), QString::number(p.y())});
        };
        QVERIFY(pointAt(background));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_platform->windows->activeWindowId() == window->id, 5000);
        QVERIFY(pointAt(background + QPoint(150, 120)));
        QVERIFY2(!QTest::qWaitFor([&] { return frame() != before; }, 1000), "the window followed the pointer");
        QVERIFY(stepWith({"Left"}, 2));
        QVERIFY(stepWith({"Right"}, 3));
        QCOMPARE(frame(), before);

        QVERIFY(pointAt(background));
        QVERIFY(xdotool({"mousedown", "1"}));
        for (int step = 1; step <= 6; ++step)
            QVERIFY(pointAt(background + QPoint(10 * step, 6 * step)));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_VERIFY_WITH_TIMEOUT(frame().topLeft() != before.topLeft() && frame().isValid(), 5000);
    }

    // The close button: the window goes, and the prompt picker's shortcut and the held Right Ctrl
    // (the voice key a new user is told of, never chosen in any window yet) work again.
    void closeButtonGivesShortcutsBack()
    {
        const std::optional<ShownWindow> window = onboardingWindow();
        QVERIFY(window);
        leaveByClickGivesShortcutsBack(*window, QPoint(window->rect.right() - 23, window->rect.top() + 24));
    }

    // A restart resumes at the step reached; the keyboard walks the rest and completes it.
    void restartResumesAndCompletes()
    {
        const qsizetype from = m_app.mark();
        QVERIFY2(m_app.restart(), qPrintable(m_app.tail()));
        const ShownWindow window = waitForOnboarding({});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_app.logged("Onboarding opens at step 3", from));

        // "Next" has the keyboard; "Change" is just before it: record Alt+K; then "Next".
        QVERIFY(keys({"shift+Tab", "Return"}));
        QVERIFY(m_app.waitForLog("startRecording() called", from));
        QVERIFY(keys({"alt+k"}));
        QVERIFY2(m_app.waitForLog("prompt shortcut recorded", from), qPrintable(m_app.tail()));
        screenshot("onboarding-3-recorded");
        QVERIFY(stepWith({"Tab", "Return"}, 4));

        // The user has a text and an image copied in another application: the practices type into
        // their own boxes and leave it as it is.
        const QByteArray copiedImage = copyUsersClipboard(*m_editor);
        QVERIFY(!copiedImage.isEmpty());

        // The text-fix practice: the box has the keyboard; select its sample and press the new shortcut.
        QVERIFY(selectAllInPractice(m_app));
        QVERIFY(fixInPractice("alt+k"));
        screenshot("onboarding-4-fixed");
        QVERIFY(stepWith({"Tab", "Return"}, 5)); // from the box to "Next"

        // The voice practice: "Change shortcut" has the keyboard. Escape ends the recording and
        // the voice key works at once: hold Right Ctrl and speak.
        QVERIFY(keys({"Return"}));
        QVERIFY(m_app.waitForLog("Practice voice shortcut recording started", from));
        const qsizetype escaped = m_app.mark();
        QVERIFY(keys({"Escape"}));
        QVERIFY(m_app.waitForLog("Practice voice shortcut recording ended", escaped));
        QVERIFY(dictateInPractice());
        screenshot("onboarding-5-dictated");
        // Record Ctrl+Alt+V as the voice shortcut; Alt+S, the current line's key, is refused.
        const qsizetype recording = m_app.mark();
        QVERIFY(keys({"Return"}));
        QVERIFY(m_app.waitForLog("Practice voice shortcut recording started", recording));
        QVERIFY(keys({"alt+s"}));
        QVERIFY(m_app.waitForLog("Practice voice shortcut refused: held by fix", recording));
        screenshot("onboarding-5-refused");
        QVERIFY(keys({"ctrl+alt+v"}));
        QVERIFY(m_app.waitForLog("DEBUG - About to save shortcut to UserDefaults:", recording));
        QVERIFY(pageSettled());
        screenshot("onboarding-5-recorded");
        QVERIFY(stepWith({"Right"}, 6));

        // The final practice: dictate into the box, then fix it with the prompt shortcut (the
        // stand-in's rewrite must change the text to count).
        QVERIFY(dictateInPractice("testing one two three"));
        QVERIFY(fixInPractice("alt+k"));
        screenshot("onboarding-6-fixed");
        const QMimeData* clipboard = QGuiApplication::clipboard()->mimeData();
        QVERIFY2(clipboard && clipboard->text() == "saved text" && sha1(clipboard->data("image/png")) == copiedImage,
            "the practices replaced the user's clipboard");
        QVERIFY(stepWith({"Tab", "Return"}, 7));
        screenshot("onboarding-7-referral");
        // The first answer has the keyboard: choose it; the answers are one radio group, so Tab
        // leaves them for Continue.
        QVERIFY(keys({"Return"}));
        QVERIFY(pageSettled());
        screenshot("onboarding-7-referral-chosen");
        QVERIFY(stepWith({"Tab", "Return"}, 8));
        screenshot("onboarding-8-profile");
        // The first name has the keyboard; then the last name, English's remove button, "+", Continue.
        QVERIFY(xdotool({"type", "--delay", "30", "Ada"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(xdotool({"type", "--delay", "30", "Lovelace"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(keys({"Return"})); // the chooser, its search field taking the keyboard
        QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(*m_platform->accessibility, m_app.pid()), 5000);
        QVERIFY(xdotool({"type", "--delay", "30", "germ"}));
        QVERIFY(waitForStillPicture()); // the list filtered
        screenshot("onboarding-8-chooser");
        QVERIFY(keys({"Tab"})); // from the search to the only row left
        QVERIFY(keys({"Return"}));
        QVERIFY(pageSettled()); // the chooser gone, the language added
        screenshot("onboarding-8-profile-filled");
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({"Tab"})); // from "+" to Continue
        QVERIFY(keys({"Return"}));
        QVERIFY2(m_app.waitForLog("Setting onboarding completed", from), qPrintable(m_app.tail()));
        QVERIFY(m_app.waitUntilGone(window.id));
        const std::optional<ShownWindow> reminder = m_app.waitForNewWindow(before, isReminder);
        QVERIFY2(reminder, qPrintable("no reminder at the tray icon" + m_app.tail()));
        screenshot("onboarding-done-reminder");
        // The reminder leaves the keyboard to the user: another application is typed into, and the
        // held Right Ctrl dictates, while it shows. A click elsewhere closes it.
        QVERIFY(prepareEditor(QString(), 0, 0));
        QVERIFY(xdotool({"type", "--delay", "30", "typed on"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("typed on"), 5000);
        QVERIFY2(dictateIntoEditor("Control_R", "Testing one two three."), qPrintable(m_app.tail()));
        const QList<ShownWindow> stillShown = m_app.windows();
        QVERIFY2(std::any_of(stillShown.begin(), stillShown.end(),
                     [&](const ShownWindow& w) { return w.id == reminder->id; }),
            "the reminder went before its time");
        const QRect editor = m_platform->windows->activeWindow().value_or(WindowInfo{}).frame;
        QVERIFY(editor.isValid());
        QVERIFY(xdotool({"mousemove", QString::number(editor.center().x()), QString::number(editor.center().y())}));
        QVERIFY(xdotool({"click", "1"}));
        QVERIFY(m_app.waitUntilGone(reminder->id));

        // Settings reach the disk a moment after the change (writes are coalesced off the GUI thread).
        const QString file = m_home.filePath("config/Quillo/Quillo.conf");
        const auto stored = [&file] { return UserDefaults(file); };
        QTRY_COMPARE_WITH_TIMEOUT(stored().stringArray("user_preferred_languages"),
            std::optional<QStringList>(QStringList{"English", "German"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(stored().stringValue("user_first_name"), std::optional<QString>("Ada"), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(stored().intValue("LastOnboardingStep"), std::optional<qlonglong>(0), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(stored().boolValue("isFnKeyEnabled"), std::optional<bool>(true), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(stored().stringArray("customShortcut"),
            std::optional<QStringList>(QStringList{"⌥", "K"}), 5000);
        QTRY_COMPARE_WITH_TIMEOUT(stored().stringArray("voiceShortcut"),
            std::optional<QStringList>(QStringList{"⌃", "⌥", "V"}), 5000);
    }

    // What a new user has after the onboarding: the recorded Alt+K and the held Right Ctrl.
    void keysWorkAfterCompletion()
    {
        pickerFixes("alt+k");
        if (QTest::currentTestFailed())
            return;

        // The held Right Ctrl, and the voice shortcut recorded in the walk-through beside it.
        QVERIFY2(dictateIntoEditor("Control_R", "Testing one two three."), qPrintable(m_app.tail()));
        QVERIFY2(dictateIntoEditor("ctrl+alt+v", "Testing four five six."), qPrintable(m_app.tail()));
    }

    // Another new user presses "Don't show again" on the welcome page: the same keys work, the
    // held Right Ctrl included, though no window ever stored a voice key.
    void dontShowAgainGivesShortcutsBack()
    {
        m_app.stop();
        QVERIFY(m_freshHome.isValid());
        QVERIFY2(m_app.start(m_freshHome.path(), m_standin, webEngineEnvironment()), qPrintable(m_app.tail()));
        const ShownWindow window = waitForOnboarding({});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_app.logged("Onboarding opens at step 0", m_caseStart));
        screenshot("onboarding-0-dont-show-again"); // its particles never hold still: no settling
        // The button sits in the page's top right corner, 16 px inside the 40 px inset.
        leaveByClickGivesShortcutsBack(window, QPoint(window.rect.right() - 119, window.rect.top() + 70));
    }

    // A new user with a GTK editor open walks to the last page and leaves it with Continue, by
    // keyboard or by mouse: the keyboard goes back to the editor, never to the reminder, so what
    // is typed and dictated next lands there with nothing clicked. Clicked, the reminder has the
    // keyboard, and a dictation then stays on the clipboard, the user told; closed, it leaves the
    // accessibility tree.
    void walkThroughEndGivesTheKeyboardBack_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("keyboard") << false;
        QTest::newRow("mouse") << true;
    }
    void walkThroughEndGivesTheKeyboardBack()
    {
        QFETCH(bool, byMouse);
        m_app.stop();
        QTemporaryDir home;
        const QString notes = home.filePath("notes.txt");
        QFile file(notes);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QProcess mousepad;
        mousepad.start("mousepad", {notes});
        const auto closeMousepad = qScopeGuard([&] {
            mousepad.terminate();
            mousepad.waitForFinished(5000);
        });
        const std::optional<WindowInfo> editor = m_platform->activeWindowOf(mousepad.processId());
        QVERIFY(editor);
        const auto saved = [&] {
            QFile read(notes);
            return keys({"ctrl+s"}) && read.open(QIODevice::ReadOnly) ? QString::fromUtf8(read.readAll()) : QString();
        };

        const qsizetype from = m_app.mark();
        QVERIFY2(m_app.start(home.path(), m_standin, webEngineEnvironment()), qPrintable(m_app.tail()));
        const ShownWindow window = waitForOnboarding({});
        if (QTest::currentTestFailed())
            return;
        QVERIFY(stepWith({"Return"}, 1));
        QVERIFY(passAccessibility());
        QVERIFY(passMicrophone(from));
        QVERIFY(stepWith({"Right"}, 4));
        // The practice box takes the keyboard: Tab leaves it for the arrows.
        QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(*m_platform->accessibility, m_app.pid()), 5000);
        QVERIFY(stepWith({"Tab", "Right"}, 5));
        QVERIFY(stepWith({"Right"}, 6));
        QVERIFY(stepWith({"Right"}, 7));
        QVERIFY(stepWith({"Right"}, 8));
        QTRY_VERIFY_WITH_TIMEOUT(textFieldFocused(*m_platform->accessibility, m_app.pid()), 5000);
        QVERIFY(xdotool({"type", "--delay", "30", "Ada"}));
        QVERIFY(keys({"Tab"}));
        QVERIFY(xdotool({"type", "--delay", "30", "Lovelace"}));
        const QList<ShownWindow> before = m_app.windows();
        if (byMouse) {
            QVERIFY(pageSettled());
            const QRect button = m_probe.screenRectOf(m_app.pid(), "Continue");
            QVERIFY2(window.rect.contains(button), "no Continue on the page");
            QVERIFY(xdotool({"mousemove", QString::number(button.center().x()), QString::number(button.center().y()),
                "click", "1"}));
        } else {
            QVERIFY(keys({"Tab", "Tab", "Tab", "Return"})); // past English and "+" to Continue
        }
        QVERIFY2(m_app.waitForLog("Setting onboarding completed", from), qPrintable(m_app.tail()));
        QVERIFY(m_app.waitUntilGone(window.id));
        const std::optional<ShownWindow> reminder = m_app.waitForNewWindow(before, isReminder);
        QVERIFY2(reminder, qPrintable("no reminder at the tray icon" + m_app.tail()));

        // Nothing clicked, nothing activated: the editor has the keyboard again.
        QVERIFY2(m_platform->waitActive(editor->id), "the keyboard did not go back to the editor");
        QVERIFY(xdotool({"type", "--delay", "30", "typed "}));
        const qsizetype typed = m_app.mark();
        QVERIFY2(m_voice.dictate("Control_R", "Testing one two three."), qPrintable(m_app.tail()));
        // Saved (Ctrl+S) only once the paste is done: a key typed while it is under way stops it.
        QVERIFY2(m_app.waitForLog("ended: DictationController::Outcome::Pasted", typed, 20000),
            qPrintable(m_app.tail()));
        QTRY_COMPARE_WITH_TIMEOUT(saved(), QStringLiteral("typed Testing one two three."), 10000);

        // A click gives the reminder the keyboard; a dictation is not lost in it.
        const QPoint background = reminder->rect.topLeft() + QPoint(reminder->rect.width() / 2, 30);
        QVERIFY(xdotool({"mousemove", QString::number(background.x()), QString::number(background.y()), "click", "1"}));
        QVERIFY2(m_platform->waitActive(reminder->id), "a click did not give the reminder the keyboard");
        const qsizetype dictated = m_app.mark();
        QVERIFY2(m_voice.dictate("Control_R", "Testing four five six."), qPrintable(m_app.tail()));
        QVERIFY2(m_app.waitForLog("could not be pasted: it stays on the clipboard", dictated, 20000),
            qPrintable(m_app.tail()));
        QVERIFY(m_app.waitForLog("Notice shown,", dictated));
        QTRY_COMPARE(clipboardText(), QStringLiteral("Testing four five six."));
        QCOMPARE(saved(), QStringLiteral("typed Testing one two three."));

        QVERIFY(keys({"Escape"}));
        QVERIFY(m_app.waitUntilGone(reminder->id));
        QTRY_VERIFY2(!m_probe.windowNames(m_app.pid()).contains("Quillo reminder"),
            qPrintable(m_probe.windowNames(m_app.pid()).join(", ")));
    }
};

QTEST_MAIN(TestAppOnboarding)
#include "tst_app_onboarding.moc"
