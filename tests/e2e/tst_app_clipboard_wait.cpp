// The prompt key pressed while an earlier fix's paste waits for its window to take the text, driven
// as a user would on the private desktop: the key is answered at once (the ring while the copy must
// wait), the wait is bounded and Escape ends it, the copy chord only ever goes to the window the key
// was pressed in, the window that reads late gets its own text and nothing else, and an earlier
// text that was never taken is told, not lost; all beside a running clipboard manager. Run inside
// tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "ClipboardManagerProcess.h"

#include <algorithm>

namespace {

constexpr int kLateReadMs = 4000;    // the first window reads its paste this long after the key
constexpr int kGiveBackMs = 8000;    // the application's give-back deadline in this test
constexpr int kBoundMarginMs = 5000; // past that deadline, the wait must be over by this much
constexpr int kRingAtOnceMs = 1000;  // the key's answer, against a wait of seconds

// What the user reads when `app` never took a paste: the application is named.
QString notRestored(const QString& app)
{
    return QStringLiteral("Your clipboard could not be restored: %1 did not take the pasted text, which is still on "
                          "the clipboard.")
        .arg(app);
}
const QString kWindowLeft = QStringLiteral(
    "The selection was not read: another window became active first. Select the text again and press the shortcut.");
const QString kPickerNotOpened = QStringLiteral(
    "The prompt picker did not open: you typed a key while it waited for an application to take a pasted text. "
    "Press the shortcut again.");
const QString kWaitLine = QStringLiteral(
    "waiting for the application to take the pasted text before the clipboard is borrowed again");

// The loading ring: a small square (larger than the tray icon).
bool isRing(const QRect& rect) { return rect.width() == rect.height() && rect.width() >= 28 && rect.width() <= 64; }

enum class Reader { Late, Never };
enum class Then { Nothing, Escape, TypeKey, SwitchWindow, LineKey }; // what the user does while the ring shows

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Then)

class TestAppClipboardWait : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QString m_firstApp;    // the application name the first window's notices use
    QString m_notRestored; // its paste never taken
    QuilloUnderTest m_app;
    std::unique_ptr<ClipboardManager> m_manager; // reads every new clipboard, as a desktop's does
    std::unique_ptr<TargetEditor> m_first;       // reads its paste late, or never
    std::unique_ptr<TargetEditor> m_second;      // where the key is pressed during the wait
    std::unique_ptr<TargetEditor> m_chordOnly;   // the same, read only by the copy chord
    std::unique_ptr<TargetEditor> m_third;       // the user's clipboard's owner; where the user may move to
    qsizetype m_caseStart = 0;

    // Puts `text` in the editor, selects all of it and makes the editor the active window.
    bool prepare(TargetEditor& editor, const QString& text)
    {
        return editor.command("settext " + text.toUtf8().toBase64()) == "OK"
            && editor.command("select 0 " + QByteArray::number(text.size())) == "OK" && activate(editor.window());
    }

    // The copy, paste or Escape keys that reached the editor so far.
    enum Key { Copies = 1, Pastes, Escapes };
    static int keysReached(TargetEditor& editor, Key key)
    {
        return editor.command("keycount").split(' ').value(key).toInt();
    }

    // The picker on the screen now, once it has the keyboard. Verifies.
    void pickGrammar(const ShownWindow& picker)
    {
        QVERIFY2(QTest::qWaitFor([&] { return m_platform->windows->activeWindowId() == picker.id; }, 5000),
            qPrintable("the picker did not become the active window" + m_app.tail()));
        QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, m_app.pid()); }, 5000),
            "the picker's text field did not get the keyboard");
        QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
        QVERIFY(keys({"Return"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable("the picker stayed open" + m_app.tail()));
    }

    // Alt+J over the active window, then Fix Grammar. Verifies.
    void fixWithPicker()
    {
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({"alt+j"}));
        const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker);
        QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
        pickGrammar(*picker);
    }

    // The first window's fix, pasted with the user's clipboard borrowed; its window reads the paste
    // late or never. Returns once the paste key has reached it and the fix's ring is gone. Verifies.
    void firstFixAwaitingItsReader(Reader reader, const QString& text)
    {
        QCOMPARE(m_first->command(reader == Reader::Late ? "pastelate " + QByteArray::number(kLateReadMs)
                                                         : QByteArray("pastelate never")),
            QByteArray("OK"));
        const int pastes = keysReached(*m_first, Pastes);
        QVERIFY(prepare(*m_first, text));
        fixWithPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(QTest::qWaitFor([&] { return keysReached(*m_first, Pastes) == pastes + 1; }, 15000),
            qPrintable("no paste key reached the first window" + m_app.tail()));
        QTRY_VERIFY(!ringShown());
    }

    std::optional<ShownWindow> ring() const
    {
        for (const ShownWindow& window : m_app.windows()) {
            if (isRing(window.rect))
                return window;
        }
        return std::nullopt;
    }
    bool ringShown() const { return ring().has_value(); }

    int fixRequests() { return m_standin.state("fix").value("count").toInt(); }
    QString lastFixed()
    {
        return m_standin.state("fix")
            .value("last")
            .toObject()
            .value("body")
            .toObject()
            .value("selectedText")
            .toString();
    }
    QString lastPrompt()
    {
        return m_standin.state("fix").value("last").toObject().value("body").toObject().value("prompt").toString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        QVERIFY(writeProfilePastOnboarding(m_home.path()));
        m_manager = std::make_unique<ClipboardManager>();
        QVERIFY2(m_manager->waitReady(), "the clipboard manager did not start");
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        QProcessEnvironment environment;
        // The wait for a reader that never reads: a test's while, well past the late reader's. Our
        // own keys are told from the user's by the platform alone, not by a while after our chords.
        // Notices go by quickly: a text is told once it is placed, behind the notices of the rows before.
        environment.insert("QUILLO_TIMINGS",
            QStringLiteral("clipboardGiveBackDeadlineMs=%1,noticeMs=400,noticeMsPerCharacter=5,noticeLongestMs=1500")
                .arg(kGiveBackMs));
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));
        // The default log names no key code: not of the shortcuts grabbed, nor of a key heard.
        QVERIFY2(!m_app.logged("keycode", 0), qPrintable(m_app.tail()));

        m_third = std::make_unique<TargetEditor>("Third window", QString());
        m_first = std::make_unique<TargetEditor>("First window", QString());
        m_second = std::make_unique<TargetEditor>("Second window", QString());
        // Neither on the accessibility bus nor (see below) the owner of PRIMARY: only the copy chord
        // reads its selection.
        m_chordOnly = std::make_unique<TargetEditor>("Copy-only window", QString(), false);
        QVERIFY(m_first->window() && m_second->window() && m_chordOnly->window() && m_third->window());
        const QList<WindowInfo> windows = m_platform->windows->applicationWindows();
        const auto first = std::find_if(windows.begin(), windows.end(),
            [&](const WindowInfo& window) { return window.id == m_first->window(); });
        QVERIFY(first != windows.end() && !first->appName.isEmpty());
        m_firstApp = first->appName;
        m_notRestored = notRestored(m_firstApp);
        // The editors read by accessibility are on the bus before a selection is read there.
        for (TargetEditor* editor : {m_first.get(), m_second.get()}) {
            QVERIFY(activate(editor->window()));
            QVERIFY(
                QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, editor->pid()); }, 15000));
        }
    }

    void init()
    {
        QVERIFY(m_standin.reset());
        m_caseStart = m_app.mark();
    }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        QVERIFY2(closePickersLeftOpen(m_app, 2000), qPrintable(m_app.tail()));
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
    }

    // Alt+J in a window read only by the copy chord while the first fix's paste is not read yet:
    // the ring shows at once, and the copy waits until the first window took its text or the
    // give-back deadline passed, no longer. Then the picker opens on the second window's text, or
    // Escape ended the wait, or the user had moved to a third window: no copy chord at all then.
    // What the user types for the picker meanwhile is the picker's: it waits with the wait and goes
    // into the picker's search field, never into the window.
    void keyDuringThePastesWait_data()
    {
        QTest::addColumn<Reader>("reader");
        QTest::addColumn<Then>("then");
        QTest::newRow("late reader") << Reader::Late << Then::Nothing;
        QTest::newRow("late reader, Escape") << Reader::Late << Then::Escape;
        QTest::newRow("late reader, keys typed for the picker") << Reader::Late << Then::TypeKey;
        QTest::newRow("late reader, the user moves on") << Reader::Late << Then::SwitchWindow;
        QTest::newRow("never read") << Reader::Never << Then::Nothing;
    }
    void keyDuringThePastesWait()
    {
        QFETCH(Reader, reader);
        QFETCH(Then, then);
        const QByteArray png = copyUsersClipboard(*m_third);
        QVERIFY(!png.isEmpty());
        const QString thirdText = QStringLiteral("the third window's own words");
        QCOMPARE(m_third->command("settext " + thirdText.toUtf8().toBase64()), QByteArray("OK"));
        QCOMPARE(m_third->command("select 4 9"), QByteArray("OK"));
        const QByteArray thirdKeys = m_third->command("keycount");

        const QString first = QStringLiteral("the first window has a eror");
        const QString second = QStringLiteral("the second window has its own eror");
        firstFixAwaitingItsReader(reader, first);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer sincePaste;
        sincePaste.start();

        QVERIFY(prepare(*m_chordOnly, second));
        QGuiApplication::clipboard()->setText("another client's selection", QClipboard::Selection);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(QClipboard::Selection), QString("another client's selection"));
        const int secondCopies = keysReached(*m_chordOnly, Copies);
        const QList<ShownWindow> before = m_app.windows();
        const qsizetype keyMark = m_app.mark();
        QVERIFY(keys({"alt+j"}));
        QElapsedTimer sinceKey;
        sinceKey.start();

        // Answered at once, while the first window has not read yet.
        std::optional<ShownWindow> waitRing;
        QVERIFY2(QTest::qWaitFor([&] { return (waitRing = ring()).has_value(); }, 10000),
            qPrintable("no ring while the copy waits" + m_app.tail()));
        const qint64 ringMs = sinceKey.elapsed();
        QVERIFY2(m_first->text() == first && !m_app.logged(noticeLogLine(m_notRestored), keyMark),
            "the ring came only after the wait");
        qInfo("the ring showed %lld ms after the key", ringMs);
        QVERIFY2(ringMs < kRingAtOnceMs, qPrintable(QStringLiteral("the ring took %1 ms").arg(ringMs)));
        QVERIFY(m_app.logged(kWaitLine, keyMark));
        QVERIFY2(!m_app.logged("not typed by the user", keyMark), "the log names the code of our own key");

        const QString grammarPrompt = lastPrompt(); // the first fix's
        if (then == Then::TypeKey) {
            // A filter for another prompt than the first row's: lost, Return would run Fix Grammar.
            QVERIFY(xdotool({"type", "--delay", "30", "impro"}));
            QVERIFY2(!m_app.logged("the wait for the clipboard was cancelled", keyMark), qPrintable(m_app.tail()));
        } else if (then == Then::Escape) {
            QVERIFY(keys({"Escape"}));
            QVERIFY2(m_app.waitUntilGone(waitRing->id), qPrintable("the ring stayed" + m_app.tail()));
            QVERIFY(m_app.waitForLog("the wait for the clipboard was cancelled", keyMark));
            QVERIFY2(m_first->text() == first, "the wait ended only when the first window read");
        } else if (then == Then::SwitchWindow) {
            QVERIFY(activate(m_third->window()));
            // Told at once, and the ring does not follow the pointer there as if still waiting.
            QVERIFY2(m_app.waitForLog(noticeLogLine(kWindowLeft), keyMark, 3000), qPrintable(m_app.tail()));
            QVERIFY2(m_app.waitUntilGone(waitRing->id, 2000), qPrintable("the ring stayed" + m_app.tail()));
            QVERIFY2(m_first->text() == first, "told only when the first window read");
        }

        // The wait ends by the give-back deadline, whoever reads.
        const int boundMs = int(qMax<qint64>(0, kGiveBackMs + kBoundMarginMs - sincePaste.elapsed()));
        bool pickerOpened = false;
        if (then == Then::Nothing || then == Then::TypeKey) {
            const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker, boundMs);
            QVERIFY2(picker, qPrintable("no picker within the wait's bound" + m_app.tail()));
            QVERIFY(m_app.waitUntilGone(waitRing->id, 2000));
            if (then == Then::TypeKey) {
                // The filter typed during the wait is in its search field: Return runs that prompt.
                QVERIFY2(m_app.waitForLog("5 keys typed before the picker showed go into it", keyMark),
                    qPrintable(m_app.tail()));
                QVERIFY2(
                    QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, m_app.pid()); }, 5000),
                    "the picker's text field did not get the keyboard");
                QVERIFY(keys({"Return"}));
                QVERIFY2(m_app.waitUntilGone(picker->id), qPrintable("the picker stayed open" + m_app.tail()));
            } else {
                pickGrammar(*picker);
            }
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(m_chordOnly->text(), standinRewrite(second), 10000);
            QCOMPARE(lastFixed(), second);
            QCOMPARE(fixRequests(), 2);
            if (then == Then::TypeKey)
                QVERIFY2(lastPrompt() != grammarPrompt && !lastPrompt().isEmpty(), qPrintable(lastPrompt()));
        } else {
            QVERIFY2(m_app.waitUntilGone(waitRing->id, boundMs), qPrintable(m_app.tail()));
            QVERIFY2(m_app.waitForLog("clipboard given back", keyMark, boundMs), qPrintable(m_app.tail()));
            // The wait is over: a copy chord or a picker would come now; a moment to be sure none does.
            pickerOpened = m_app.waitForNewWindow(before, shape::picker, 2000).has_value();
            QCOMPARE(m_chordOnly->text(), second);
            QCOMPARE(fixRequests(), 1);
        }
        // The copy chord went to the window of the key, or nowhere.
        QCOMPARE(m_third->command("keycount"), thirdKeys);
        QCOMPARE(m_third->text(), thirdText);
        QCOMPARE(m_third->command("selection"), QByteArray("SELECTION 4 9"));
        QCOMPARE(keysReached(*m_chordOnly, Copies) - secondCopies,
            then == Then::Nothing || then == Then::TypeKey ? 1 : 0);
        QVERIFY2(!pickerOpened, "a picker opened");
        if (then == Then::SwitchWindow) { // told, and left where they went
            QVERIFY2(m_app.waitForLog(noticeLogLine(kWindowLeft), keyMark), qPrintable(m_app.tail()));
            QCOMPARE(m_platform->windows->activeWindowId(), m_third->window());
        }

        if (reader == Reader::Late) {
            // The late reader got its own text, and the user's clipboard came back.
            QCOMPARE(m_first->text(), standinRewrite(first));
            QVERIFY2(usersClipboardBack(*m_third, png), qPrintable(m_app.tail()));
            // No word of the clipboard, nor of a picker that did not open: the keys typed were the picker's.
            QVERIFY2(!m_app.logged(noticeLogLine(kPickerNotOpened), keyMark), qPrintable(m_app.tail()));
            QVERIFY2(!m_app.logged("Notice shown", m_caseStart) || then == Then::SwitchWindow,
                qPrintable(m_app.tail()));
            QVERIFY2(!m_app.logged(noticeLogLine(m_notRestored), m_caseStart), qPrintable(m_app.tail()));
        } else {
            // Told: the text never taken is still on the clipboard.
            QVERIFY2(m_app.waitForLog(noticeLogLine(m_notRestored), keyMark), qPrintable(m_app.tail()));
            QCOMPARE(m_first->text(), first);
            QTRY_COMPARE(clipboardText(), standinRewrite(first));
        }
        // The wait over, Escape is the applications' again.
        QVERIFY(activate(m_chordOnly->window()));
        const int escapes = keysReached(*m_chordOnly, Escapes);
        QVERIFY(keys({"Escape"}));
        QTRY_COMPARE(keysReached(*m_chordOnly, Escapes), escapes + 1);
    }

    // A second fix, from a window read by accessibility, while the first one's paste is never
    // read: its paste waits, shown at once with the ring. Left alone, it goes into its own window
    // once the first one's deadline passed, and the first text is told, not dropped without a
    // word. A key the user types ends the wait at once: nothing is pasted into the window (the
    // typing is theirs alone), and the user is told the text is on the clipboard, where it goes
    // once the first paste is over. Our own current-line key is no typing: it asks a fix of its
    // own (its line selection chord echoing back meanwhile), and the wait goes on as if left alone.
    void secondFixBehindAPasteNeverRead_data()
    {
        QTest::addColumn<Then>("then");
        QTest::newRow("left alone") << Then::Nothing;
        QTest::newRow("a key typed during the wait") << Then::TypeKey;
        QTest::newRow("our current-line key during the wait") << Then::LineKey;
    }
    void secondFixBehindAPasteNeverRead()
    {
        QFETCH(Then, then);
        const bool typesKey = then == Then::TypeKey;
        const QByteArray png = copyUsersClipboard(*m_third);
        QVERIFY(!png.isEmpty());
        const QString first = QStringLiteral("the first text is never taken");
        const QString second = QStringLiteral("the second text has an eror");
        firstFixAwaitingItsReader(Reader::Never, first);
        if (QTest::currentTestFailed())
            return;
        QElapsedTimer sincePaste;
        sincePaste.start();
        const qsizetype mark = m_app.mark();
        QVERIFY(prepare(*m_second, second));
        const int pastes = keysReached(*m_second, Pastes);
        fixWithPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_app.waitForLog(kWaitLine, mark, 10000), qPrintable("the paste did not wait" + m_app.tail()));
        QVERIFY2(QTest::qWaitFor([&] { return ringShown(); }, kRingAtOnceMs), "no ring while the paste waits");
        const int boundMs = int(qMax<qint64>(0, kGiveBackMs + kBoundMarginMs - sincePaste.elapsed()));
        if (then == Then::LineKey) {
            // The caret at the line's start, the line still selected: the paste waiting for the
            // clipboard is for that selection.
            QCOMPARE(m_second->command("select " + QByteArray::number(second.size()) + " 0"), QByteArray("OK"));
            QVERIFY(keys({"alt+s"}));
            // The line waits for its turn behind that paste: nothing is selected or asked meanwhile.
            QVERIFY2(ringShown(), "the ring went with our own key");
            QVERIFY2(!m_app.logged(noticeLogLine(m_notRestored), mark), "the first paste was over already");
            QCOMPARE(fixRequests(), 2);
        }
        if (typesKey) {
            QVERIFY(keys({"Right"})); // moves the caret, edits nothing
            QVERIFY2(m_app.waitForLog("the user pressed a key while the paste waited", mark, 3000),
                qPrintable(m_app.tail()));
            QTRY_VERIFY_WITH_TIMEOUT(!ringShown(), 2000);
            QVERIFY2(!m_app.logged(noticeLogLine(m_notRestored), mark), "ended only when the first paste did");
            // Told within a second, while it still waits, where it goes; then the first is told that
            // it took that one's place: no notice says the first text is still there.
            QVERIFY2(m_app.waitForLog(noticeLogLine(QStringLiteral(
                                          "The fixed text was not pasted: you pressed a key before it could be pasted. "
                                          "It goes on the clipboard within seconds, once Quillo's earlier work with "
                                          "the clipboard is done; if you copy something first, middle-click pastes "
                                          "it.")),
                         mark, 3000),
                qPrintable(m_app.tail()));
            QVERIFY2(m_app.waitForLog(noticeLogLine(QStringLiteral("Your clipboard could not be restored: %1 did not "
                                                                   "take the pasted text. A later text of Quillo's "
                                                                   "has taken its place on the clipboard.")
                                                        .arg(m_firstApp)),
                         mark, 20000),
                qPrintable(m_app.tail()));
            QVERIFY2(!m_app.logged(noticeLogLine(m_notRestored), mark), "the first text was said to be still there");
            QTRY_COMPARE(clipboardText(), standinRewrite(second)); // in its turn, after the first
            QCOMPARE(m_second->text(), second);
            QCOMPARE(keysReached(*m_second, Pastes), pastes);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(m_second->text().startsWith(standinRewrite(second)), boundMs);
            QVERIFY2(!m_app.logged("the user pressed a key while the paste waited", mark), qPrintable(m_app.tail()));
            QVERIFY2(!m_app.logged("the wait for the clipboard was cancelled", mark), qPrintable(m_app.tail()));
            QVERIFY2(m_app.waitForLog(noticeLogLine(m_notRestored), mark), qPrintable(m_app.tail()));
            if (then == Then::LineKey) { // the line's own fix and paste follow, into its own window
                QTRY_COMPARE_WITH_TIMEOUT(fixRequests(), 3, 10000);
                QTRY_COMPARE_WITH_TIMEOUT(keysReached(*m_second, Pastes), pastes + 2, 10000);
            }
            // As told: the first text is on the clipboard, once the pastes after it gave back what they found.
            QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), standinRewrite(first), 10000);
        }
        // The line was read in its turn: after the paste ahead of it went in.
        QCOMPARE(lastFixed(), then == Then::LineKey ? standinRewrite(second) : second);
        QCOMPARE(m_first->text(), first);
        QCOMPARE(keysReached(*m_second, Copies), 0);
        if (then == Then::Nothing)
            QCOMPARE(m_second->text(), standinRewrite(second));
    }
};

QTEST_MAIN(TestAppClipboardWait)
#include "tst_app_clipboard_wait.moc"
