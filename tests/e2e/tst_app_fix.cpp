// The text-fix road of the built application on the private desktop, driven as a user would: select
// text in an editor, press the shortcut, pick or type an instruction, and find the stand-in
// backend's rewrite in place of the selection; reply mode's preview and its copy button; failures
// that change nothing but say so; replies that come too late for the window they were meant for.
// Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "TestFiles.h"
#include "UserDefaults.h"
#include "UserPromptsManager.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>

namespace {

const QString kShoutTitle = QStringLiteral("Make It Shout");
const QString kShoutInstruction = QStringLiteral("Rewrite this in capitals.");
constexpr int kSlowReplyMs = 1500;  // long enough to do something else meanwhile
constexpr int kFixTimeoutMs = 2500; // the application's request time-out in this test

// The loading ring: a small square (larger than the tray icon).
bool isRing(const QRect& rect) { return rect.width() == rect.height() && rect.width() >= 28 && rect.width() <= 64; }

} // namespace

class TestAppFix : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    quint16 m_port = 0;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    std::unique_ptr<TargetEditor> m_editor;
    std::unique_ptr<TargetEditor> m_other;
    QHash<QString, QString> m_instructions; // prompt title -> instruction
    qsizetype m_caseStart = 0;

    // Puts `text` in the editor, selects [start, end) and makes the editor the active window.
    bool prepare(TargetEditor& editor, const QString& text, int start, int end)
    {
        return editor.command("settext " + text.toUtf8().toBase64()) == "OK"
            && editor.command("select " + QByteArray::number(start) + ' ' + QByteArray::number(end)) == "OK"
            && activate(editor.window());
    }

    // Alt+J over the active window: the picker that opens, once it has the keyboard. Verifies
    // (check QTest::currentTestFailed() after the call).
    ShownWindow openPicker()
    {
        const QList<ShownWindow> before = m_app.windows();
        [&] { QVERIFY(keys({"alt+j"})); }();
        const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker);
        [&] {
            QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
            QVERIFY2(QTest::qWaitFor([&] { return m_platform->windows->activeWindowId() == picker->id; }, 5000),
                "the picker did not become the active window");
            // Keys typed before its text field really has the focus would be lost, as they would
            // be for a user: wait for the caret, as a user would see it.
            QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, m_app.pid()); }, 5000),
                "the picker's text field did not get the keyboard");
            }();
        return picker.value_or(ShownWindow{});
    }

    // The key with nothing selected: the reply panel, once both reads of the context are in (the
    // collector and the picker log each one) and the later one can change nothing. Verifies.
    ShownWindow openReplyPanelOnceRead(qsizetype mark)
    {
        const ShownWindow panel = openPicker();
        if (QTest::currentTestFailed())
            return panel;
        [&] {
            QVERIFY(m_app.waitForLog("isReplyMode: true", mark));
            QVERIFY2(QTest::qWaitFor([&] { return m_app.logSince(mark).count("Collected") >= 4; }, 15000),
                qPrintable(m_app.tail()));
            }();
        return panel;
    }

    // Picks a prompt by typing `filter` in a new picker and pressing Return. Verifies.
    void runFromPicker(const QString& filter)
    {
        const ShownWindow picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({"type", "--delay", "30", filter}));
        QVERIFY(keys({"Return"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable("the picker stayed open" + m_app.tail()));
    }

    int fixRequests() { return m_standin.state("fix").value("count").toInt(); }
    QJsonObject lastFixBody() { return m_standin.state("fix").value("last").toObject().value("body").toObject(); }

    bool ringShown()
    {
        const QList<ShownWindow> shown = m_app.windows();
        return std::any_of(shown.begin(), shown.end(), [](const ShownWindow& w) { return isRing(w.rect); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        m_port = m_standin.port();

        // The user's settings: onboarding done, and one prompt of their own after the built-in ones.
        QVERIFY(writeProfilePastOnboarding(m_home.path(), [&](UserDefaults& defaults) {
            UserPromptsManager prompts(defaults);
            QList<UserPrompt> list = prompts.userPrompts();
            list.append(UserPrompt(kShoutTitle, kShoutInstruction, "megaphone"));
            prompts.setUserPrompts(list);
            prompts.savePrompts();
            for (const UserPrompt& prompt : list)
                m_instructions.insert(prompt.title, prompt.description);
        }));
        QVERIFY(m_instructions.contains("Fix Grammar"));

        // xdotool's first key changes the keyboard mapping, and the application takes its shortcuts
        // again on such a change: get that over before it starts.
        QVERIFY(keys({"Shift_L"}));

        QProcessEnvironment environment = webEngineEnvironment();
        environment.insert("QUILLO_TIMINGS", QStringLiteral("fixRequestTimeoutMs=%1").arg(kFixTimeoutMs));
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));

        m_editor = std::make_unique<TargetEditor>("Editor under test", QString());
        m_other = std::make_unique<TargetEditor>("Another editor", QStringLiteral("another window"));
        QVERIFY(m_editor->window() && m_other->window());
    }

    void init()
    {
        QVERIFY(m_standin.isRunning() || m_standin.start(10000, m_port));
        m_caseStart = m_app.mark();
        QVERIFY(m_standin.reset());
        QGuiApplication::clipboard()->setText(kUsersClipboard);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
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

    void pickerFixesSelection_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("title"); // of the prompt that Return runs; empty: the typed instruction
        QTest::newRow("built-in prompt") << "gram"
                                         << "Fix Grammar";
        QTest::newRow("the user's own prompt") << "shout" << kShoutTitle;
        QTest::newRow("typed instruction") << "talk like a pirate" << QString();
    }
    void pickerFixesSelection()
    {
        QFETCH(QString, filter);
        QFETCH(QString, title);
        const QString before = QStringLiteral("first line stays.\n");
        const QString sentence = QStringLiteral("this sentence has an eror");
        const QString after = QStringLiteral("\nlast line stays.");
        QVERIFY(
            prepare(*m_editor, before + sentence + after, int(before.size()), int(before.size() + sentence.size())));

        const ShownWindow picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        // Near the top of the screen, about the middle.
        const QRect screen = screenRect();
        QVERIFY2(picker.rect.top() >= screen.top() && picker.rect.bottom() < screen.top() + screen.height() / 3,
            qPrintable(QStringLiteral("picker at %1,%2").arg(picker.rect.x()).arg(picker.rect.y())));
        QVERIFY(qAbs(picker.rect.center().x() - screen.center().x()) < screen.width() / 10);
        QCOMPARE(cardinals(xServer(), xcb_window_t(picker.id), "_NET_WM_DESKTOP"),
            QList<quint32>{0xFFFFFFFF}); // every workspace
        screenshot(QStringLiteral("picker-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

        const qsizetype mark = m_app.mark();
        QVERIFY(xdotool({"type", "--delay", "30", filter}));
        QVERIFY(keys({"Return"}));
        const QString expected = before + standinRewrite(sentence) + after;
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), expected, 10000);
        // Once the editor took the text the user's clipboard is given back; the picker and the ring are gone.
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
        QVERIFY(m_app.waitUntilGone(picker.id));
        QVERIFY(!ringShown());
        QVERIFY2(!m_app.logged("Notice shown", mark), qPrintable(m_app.tail()));

        const QJsonObject body = lastFixBody();
        QCOMPARE(body.value("selectedText").toString(), sentence);
        QCOMPARE(body.value("prompt").toString(), title.isEmpty() ? filter : m_instructions.value(title));
        QCOMPARE(body.value("context").toString(), QString()); // only reply mode sends the window's text
        QCOMPARE(fixRequests(), 1);
    }

    // The rewrite comes back trimmed: the blanks the user selected stay around it, and it never
    // runs into the next word.
    void blanksAroundTheSelectionStay()
    {
        const QString text = QStringLiteral("i wuold luv 2 scheduel");
        const QString selected = QStringLiteral("i wuold luv ");
        QVERIFY(prepare(*m_editor, text, 0, int(selected.size())));
        const ShownWindow picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
        QVERIFY(keys({"Return"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), standinRewrite(selected) + " 2 scheduel", 10000);
        QCOMPARE(lastFixBody().value("selectedText").toString(), selected);
        QVERIFY(m_app.waitUntilGone(picker.id));
    }

    void fixCurrentLine()
    {
        const QString text = QStringLiteral("alpha line stays\nsecond line has eror");
        QVERIFY(prepare(*m_editor, text, int(text.size()), int(text.size())));
        QVERIFY(keys({"alt+s"}));
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("alpha line stays\nSecond line has eror."), 10000);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
        const QJsonObject body = lastFixBody();
        QCOMPARE(body.value("selectedText").toString(), QStringLiteral("second line has eror"));
        QCOMPARE(body.value("prompt").toString(), m_instructions.value("Fix Grammar"));
        QVERIFY(!ringShown());
    }

    // The line is not left selected while its fix is asked for (a slow one here): a key typed then
    // goes in after the line, which stays as it was, and its fix is not pasted, told. Left alone, the
    // fix goes over exactly the line.
    void lineNotSelectedWhileItsFixIsAskedFor_data()
    {
        QTest::addColumn<bool>("typesKey");
        QTest::newRow("left alone") << false;
        QTest::newRow("a key typed") << true;
    }
    void lineNotSelectedWhileItsFixIsAskedFor()
    {
        QFETCH(bool, typesKey);
        const QString first = QStringLiteral("alpha line stays\n");
        const QString line = QStringLiteral("second line has eror");
        const QString text = first + line;
        QVERIFY(prepare(*m_editor, text, int(text.size()), int(text.size())));
        // Slow, within the request's time-out: the line is looked at while its fix is still on its way.
        QVERIFY(m_standin.control("fix", {{"mode", "slow"}, {"delayMs", kFixTimeoutMs - 500}}));
        const qsizetype mark = m_app.mark();
        QVERIFY(keys({"alt+s"}));
        QTRY_COMPARE_WITH_TIMEOUT(fixRequests(), 1, 5000);
        const QByteArray caret = "SELECTION " + QByteArray::number(text.size()) + ' ' + QByteArray::number(text.size());
        QTRY_COMPARE_WITH_TIMEOUT(m_editor->command("selection"), caret, 1000);
        QCOMPARE(m_editor->text(), text); // its fix still asked for
        QCOMPARE(lastFixBody().value("selectedText").toString(), line);
        if (!typesKey) {
            QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), first + QStringLiteral("Second line has eror."), 10000);
            QTRY_COMPARE(clipboardText(), kUsersClipboard);
            return;
        }
        QVERIFY(keys({"z"}));
        QVERIFY2(
            m_app.waitForLog(noticeLogLine("The line was not fixed: you pressed a key before its fix could be pasted."),
                mark, kFixTimeoutMs + 10000),
            qPrintable(m_app.tail()));
        QCOMPARE(m_editor->text(), text + u'z');
        QTRY_VERIFY(!ringShown());
        QCOMPARE(m_editor->text(), text + u'z');
        QCOMPARE(clipboardText(), kUsersClipboard);
    }

    // The line key reads from the cursor back to the line's start: an empty line, or the cursor
    // at the start of one that goes on after it, has nothing to fix, and no line is called empty that is not.
    void fixCurrentLineWithNothingBeforeTheCursor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("cursor");
        QTest::newRow("empty line") << QStringLiteral("alpha line stays\n") << 17;
        QTest::newRow("cursor at the line's start") << QStringLiteral("alpha line stays\nsecond line") << 17;
    }
    void fixCurrentLineWithNothingBeforeTheCursor()
    {
        QFETCH(QString, text);
        QFETCH(int, cursor);
        QVERIFY(prepare(*m_editor, text, cursor, cursor));
        const qsizetype mark = m_app.mark();
        QVERIFY(keys({"alt+s"}));
        QVERIFY2(m_app.waitForLog(noticeLogLine("There is no text before the cursor on this line: nothing to fix."),
                     mark, 10000),
            qPrintable(m_app.tail()));
        QCOMPARE(m_editor->text(), text);
        QCOMPARE(clipboardText(), kUsersClipboard);
        QCOMPARE(fixRequests(), 0);
        QVERIFY(!ringShown());
    }

    void replyModeShowsAndCopies()
    {
        const QString message = QStringLiteral("Hi, could you send me the notes from today?");
        QVERIFY(prepare(*m_editor, message, int(message.size()), int(message.size())));
        const qsizetype mark = m_app.mark();
        const ShownWindow picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_app.waitForLog("isReplyMode: true", mark));
        // The web editor runs in a helper process of its own.
        QList<qint64> helpers;
        QTRY_VERIFY_WITH_TIMEOUT(!(helpers = childProcesses(m_app.pid(), "quillo-editor")).isEmpty(), 10000);
        // The source window's text is read as the reply's context while the user types.
        QVERIFY2(m_app.waitForLog("Collected", mark), qPrintable(m_app.tail()));

        const QString instruction = QStringLiteral("say yes and thank them");
        QVERIFY(xdotool({"type", "--delay", "30", instruction}));
        QVERIFY(keys({"Return"}));
        const QString reply = QStringLiteral("Reply: ") + standinRewrite(instruction);
        QVERIFY2(m_app.waitForLog(QStringLiteral("GENERATED TEXT: %1 characters").arg(reply.size()), mark),
            qPrintable(m_app.tail()));
        const QJsonObject body = lastFixBody();
        QCOMPARE(body.value("selectedText").toString(), QString());
        QCOMPARE(body.value("prompt").toString(), instruction);
        QVERIFY2(body.value("context").toString().contains(message), qPrintable(body.value("context").toString()));

        // The editor fills its area below the header, not a strip of it.
        QList<ShownWindow> editorWindows;
        QVERIFY2(QTest::qWaitFor(
                     [&] {
            editorWindows = shownWindows(helpers.first());
            return editorWindows.size() == 1 && editorWindows.first().rect.height() >= 120;
                     },
                     20000),
            qPrintable(QStringLiteral("editor window %1 px high").arg(editorWindows.value(0).rect.height())));
        const QRect editorRect = editorWindows.first().rect;
        QVERIFY2(editorRect.width() >= 360 && editorRect.width() <= 400,
            qPrintable(QString::number(editorRect.width())));
        QRect pickerRect;
        for (const ShownWindow& window : m_app.windows())
            pickerRect = window.id == picker.id ? window.rect : pickerRect;
        QVERIFY2(pickerRect.contains(editorRect),
            qPrintable(QStringLiteral("editor at %1,%2 %3x%4")
                           .arg(editorRect.x())
                           .arg(editorRect.y())
                           .arg(editorRect.width())
                           .arg(editorRect.height())));

        // The helper's window shows the reply with its own copy button; nothing was pasted.
        const auto copyButton = [&]() -> std::optional<QPoint> {
            for (const ShownWindow& window : shownWindows(helpers.first())) {
                if (const std::optional<QPoint> button = blueButtonIn(window.rect))
                    return button;
            }
            return std::nullopt;
        };
        std::optional<QPoint> firstSeen;
        QVERIFY2(QTest::qWaitFor([&] { return (firstSeen = copyButton()).has_value(); }, 20000),
            qPrintable(m_app.tail()));
        // Clicked where it stays; and it stays where it showed: a button that jumps once on screen
        // is not there any more when a user clicks it at once.
        const std::optional<QPoint> copy = waitForSteadyPlace(copyButton, 20000);
        QVERIFY2(copy, "the page's copy button never settled");
        screenshot("picker-reply");
        QVERIFY2((*copy - *firstSeen).manhattanLength() <= 2,
            qPrintable(QStringLiteral("the copy button moved after it showed: from %1,%2 to %3,%4")
                           .arg(firstSeen->x())
                           .arg(firstSeen->y())
                           .arg(copy->x())
                           .arg(copy->y())));
        QCOMPARE(m_editor->text(), message);
        QCOMPARE(clipboardText(), kUsersClipboard);

        QVERIFY(xdotool({"mousemove", QString::number(copy->x()), QString::number(copy->y())}));
        QVERIFY(xdotool({"click", "1"}));
        QTRY_COMPARE_WITH_TIMEOUT(clipboardText(), reply, 10000);
        QVERIFY(m_app.waitUntilGone(picker.id));
        QTRY_VERIFY_WITH_TIMEOUT(!processExists(helpers.first()), 10000);
        QCOMPARE(m_editor->text(), message);
    }

    // Reply mode over a GTK editor, the caret in its text and nothing selected: the window's text
    // is the reply's context, read at once and again a second later, the later read never
    // leaving less of it.
    void replyContextOfGtkEditors_data()
    {
        QTest::addColumn<QString>("program");
        QTest::newRow("mousepad") << "mousepad";
        QTest::newRow("pluma") << "pluma";
    }
    void replyContextOfGtkEditors()
    {
        QFETCH(QString, program);
        QTemporaryDir dir;
        const QString path = dir.filePath("letter.txt");
        const QString message = QStringLiteral("Hi Sam, are we still meeting on Friday at noon?");
        QVERIFY(writeFile(path, message.toUtf8()));
        QProcess editor;
        // pluma hands its files to a pluma of the same user through a socket in the temporary
        // folder, whatever its desktop: with a folder of its own it never joins another one.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("TMPDIR", dir.path());
        editor.setProcessEnvironment(environment);
        editor.start(program, {path});
        QVERIFY2(editor.waitForStarted(10000), qPrintable(program + " is not installed (scripts/deps.txt)"));
        QVERIFY(m_platform->activeWindowOf(editor.processId()));
        QVERIFY(keys({"ctrl+End"}));

        const qsizetype mark = m_app.mark();
        const ShownWindow picker = openReplyPanelOnceRead(mark);
        if (QTest::currentTestFailed())
            return;
        const QString instruction = QStringLiteral("say yes");
        QVERIFY(xdotool({"type", "--delay", "30", instruction}));
        QVERIFY(keys({"Return"}));
        const QString reply = QStringLiteral("Reply: ") + standinRewrite(instruction);
        QVERIFY2(m_app.waitForLog(QStringLiteral("GENERATED TEXT: %1 characters").arg(reply.size()), mark),
            qPrintable(m_app.tail()));
        QVERIFY2(lastFixBody().value("context").toString().contains(message),
            qPrintable(lastFixBody().value("context").toString()));
        QVERIFY2(m_app.waitForLog("The keyboard enters the editor", mark, 30000), qPrintable(m_app.tail()));
        QList<qint64> helpers;
        QTRY_VERIFY_WITH_TIMEOUT(!(helpers = childProcesses(m_app.pid(), "quillo-editor")).isEmpty(), 10000);
        QVERIFY(QTest::qWaitFor([&] { return keyboardInProcess(helpers.first()); }, 10000));
        QVERIFY(keys({"Escape"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable(m_app.tail()));
        editor.terminate();
        editor.waitForFinished(5000);
    }

    // An application of two windows, the user in the second one: the reply's context is the text
    // of that window, both times it is read, not the application's first window's.
    void replyContextIsTheUsersWindow()
    {
        const QString first = QStringLiteral("alpha words only the first window shows");
        const QString second = QStringLiteral("beta words only the second window shows");
        TargetEditor threads("First thread", first, true, "Second thread", second);
        QVERIFY(threads.window() && threads.secondWindow());
        QVERIFY(activate(threads.secondWindow()));
        // Registered with the accessibility bus, its caret in the second window's text.
        QVERIFY(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, threads.pid()); }, 15000));

        const qsizetype mark = m_app.mark();
        const ShownWindow picker = openReplyPanelOnceRead(mark);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({"type", "--delay", "30", "answer them"}));
        QVERIFY(keys({"Return"}));
        QVERIFY2(m_app.waitForLog("GENERATED TEXT", mark, 20000), qPrintable(m_app.tail()));
        const QString context = lastFixBody().value("context").toString();
        QVERIFY2(context.contains(second), qPrintable(context));
        QVERIFY2(!context.contains(first), qPrintable(context));

        // Escape closes reply mode, with the keyboard in the reply's editor (once its page is there,
        // as a user sees it).
        QVERIFY2(m_app.waitForLog("The keyboard enters the editor", mark, 20000), qPrintable(m_app.tail()));
        QList<qint64> helpers;
        QTRY_VERIFY_WITH_TIMEOUT(!(helpers = childProcesses(m_app.pid(), "quillo-editor")).isEmpty(), 10000);
        QVERIFY2(QTest::qWaitFor([&] { return keyboardInProcess(helpers.first()); }, 10000),
            "the reply's editor did not get the keyboard");
        QVERIFY(keys({"Escape"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable(m_app.tail()));
        QCOMPARE(clipboardText(), kUsersClipboard);
    }

    // Reply mode by keyboard alone: Escape closes it while the message is typed; after the reply,
    // Tab leads from the editor through the picker's own controls, and each one works.
    void replyModeByKeyboard()
    {
        const QString message = QStringLiteral("Can we meet at noon?");
        QVERIFY(prepare(*m_editor, message, int(message.size()), int(message.size())));
        const qsizetype mark = m_app.mark();
        ShownWindow picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(m_app.waitForLog("isReplyMode: true", mark));
        QVERIFY(xdotool({"type", "--delay", "30", "never sent"}));
        QVERIFY(keys({"Escape"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable(m_app.tail()));
        QCOMPARE(fixRequests(), 0);

        QVERIFY(activate(m_editor->window()));
        picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        const QString instruction = QStringLiteral("say yes");
        QVERIFY(xdotool({"type", "--delay", "30", instruction}));
        QVERIFY(keys({"Return"}));
        const QString reply = QStringLiteral("Reply: ") + standinRewrite(instruction);
        QVERIFY2(m_app.waitForLog(QStringLiteral("GENERATED TEXT: %1 characters").arg(reply.size()), mark, 20000),
            qPrintable(m_app.tail()));
        // Let the editor show and take the keyboard, as a user would see it.
        QList<qint64> helpers;
        QTRY_VERIFY_WITH_TIMEOUT(!(helpers = childProcesses(m_app.pid(), "quillo-editor")).isEmpty(), 10000);
        QVERIFY(QTest::qWaitFor(
            [&] {
            const QList<ShownWindow> shown = shownWindows(helpers.first());
            return !shown.isEmpty() && blueButtonIn(shown.first().rect).has_value();
            },
            20000));
        QVERIFY2(m_app.waitForLog("The keyboard enters the editor", mark, 20000), qPrintable(m_app.tail()));
        QVERIFY2(QTest::qWaitFor([&] { return keyboardInProcess(helpers.first()); }, 10000),
            "the reply's editor did not get the keyboard");
        // Tab goes through the page (its text, its copy button) and then out of it to the picker's
        // copy button, and on to its close button: Space there closes without copying. The page
        // hands the keyboard back through the helper: wait for that, as a user waits for the ring.
        const qsizetype tabs = m_app.mark();
        const QString left = QStringLiteral("The keyboard leaves the editor forward to \"Copy to Clipboard\"");
        for (int i = 0; i < 4 && !m_app.logged(left, tabs); ++i) {
            QVERIFY(keys({"Tab"}));
            (void)m_app.waitForLog(left, tabs, 5000);
        }
        QVERIFY2(m_app.logged(left, tabs), qPrintable(m_app.tail()));
        // The picker's own window has the keyboard again (not the page's).
        QVERIFY2(QTest::qWaitFor(
                     [&] {
            return outputOf("xdotool", {"getwindowfocus", "-f"}).value_or("").trimmed()
                == QByteArray::number(picker.id);
                     },
                     5000),
            qPrintable("keyboard in window " + outputOf("xdotool", {"getwindowfocus", "-f"}).value_or("?")));
        QVERIFY(keys({"Tab"}));
        QVERIFY(keys({"space"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable(m_app.tail()));
        QCOMPARE(clipboardText(), kUsersClipboard);
        QCOMPARE(m_editor->text(), message);
    }

    void failuresChangeNothing_data()
    {
        QTest::addColumn<QJsonObject>("script"); // empty: the backend is down
        QTest::addColumn<QString>("notice");
        const QString unread = QStringLiteral("The server's answer could not be read. Nothing was changed.");
        const QString empty = QStringLiteral("The fix came back empty. Nothing was changed.");
        QTest::newRow("backend down") << QJsonObject() << "Quillo could not reach its server. Nothing was changed.";
        QTest::newRow("401") << QJsonObject{{"mode", "status"}, {"status", 401}}
                             << "Please sign in to Quillo again. Nothing was changed.";
        QTest::newRow("500") << QJsonObject{{"mode", "status"}, {"status", 500}}
                             << "The fix failed (server error 500). Nothing was changed.";
        QTest::newRow("time-out") << QJsonObject{{"mode", "hang"}} << "The fix took too long. Nothing was changed.";
        QTest::newRow("empty body") << QJsonObject{{"mode", "empty"}} << empty;
        QTest::newRow("empty text") << QJsonObject{{"mode", "emptyFixed"}} << empty;
        QTest::newRow("malformed JSON") << QJsonObject{{"mode", "malformed"}} << unread;
        QTest::newRow("no text in the answer") << QJsonObject{{"mode", "noFixed"}} << unread;
        QTest::newRow("blanks only") << QJsonObject{{"mode", "text"}, {"text", " \n "}} << empty;
        // Each byte well within the time-out, the whole answer far beyond it.
        QTest::newRow("answer a byte at a time")
            << QJsonObject{{"mode", "trickle"}, {"intervalMs", 150}} << "The fix took too long. Nothing was changed.";
        QTest::newRow("100 MB answer") << QJsonObject{{"mode", "flood"}}
                                       << "The fix came back too large to use. Nothing was changed.";
        // Its target answers a fix as well: following it would paste that.
        QTest::newRow("redirect") << QJsonObject{{"mode", "redirect"}}
                                  << "The fix failed (the server redirected it). Nothing was changed.";
    }
    void failuresChangeNothing()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, notice);
        const QString text = QStringLiteral("keep this text as it is");
        QVERIFY(prepare(*m_editor, text, 0, int(text.size())));
        if (script.isEmpty())
            m_standin.stop();
        else
            QVERIFY(m_standin.control("fix", script));

        const qsizetype mark = m_app.mark();
        runFromPicker("gram");
        if (QTest::currentTestFailed())
            return;
        if (script.value("mode") == QLatin1String("hang")) // the ring shows while the answer is awaited
            QTRY_VERIFY_WITH_TIMEOUT(ringShown(), 5000);
        QVERIFY2(m_app.waitForLog(noticeLogLine(notice), mark, kFixTimeoutMs + 10000), qPrintable(m_app.tail()));

        QTRY_VERIFY(!ringShown());
        QCOMPARE(m_editor->text(), text);
        QCOMPARE(clipboardText(), kUsersClipboard);
        QVERIFY2(!m_app.logged("textToPaste", mark), qPrintable(m_app.tail()));
        if (!script.isEmpty()) {
            QCOMPARE(fixRequests(), 1);
            QCOMPARE(m_standin.state("fix").value("elsewhere").toInt(), 0);
        }
    }

    void replyAfterMovingAwayStaysOnClipboard()
    {
        const QString text = QStringLiteral("this reply comes late");
        QCOMPARE(m_other->command("settext " + QByteArrayLiteral("another window").toBase64()), QByteArray("OK"));
        QVERIFY(prepare(*m_editor, text, 0, int(text.size())));
        QVERIFY(m_standin.control("fix", {{"delayMs", kSlowReplyMs}}));
        const qsizetype mark = m_app.mark();
        runFromPicker("gram");
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(fixRequests(), 1, 5000);
        // While the answer is on its way, the user goes on in another window.
        QVERIFY(activate(m_other->window()));

        QVERIFY2(m_app.waitForLog(noticeLogLine("The fixed text is on the clipboard: you had moved to another window."),
                     mark, kSlowReplyMs + 10000),
            qPrintable(m_app.tail()));
        QTRY_COMPARE(clipboardText(), standinRewrite(text));
        QCOMPARE(m_editor->text(), text);
        QCOMPARE(m_other->text(), QStringLiteral("another window"));
        QCOMPARE(m_platform->windows->activeWindowId(), m_other->window());
        QTRY_VERIFY(!ringShown());
    }

    // mousepad as a user drives it: Alt+J over a selection, a prompt, and the fix replaces the
    // selection; once mousepad took the text the user's clipboard is given back.
    void fixInMousepadGivesTheClipboardBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        const QString sentence = QStringLiteral("this sentence has an eror");
        QVERIFY(writeFile(path, sentence.toUtf8()));
        QProcess mousepad;
        mousepad.start("mousepad", {path});
        QVERIFY(m_platform->activeWindowOf(mousepad.processId()));
        QVERIFY(keys({"ctrl+a"}));
        runFromPicker("gram");
        if (QTest::currentTestFailed())
            return;
        // Saved to be read: the paste lands a moment after the picker closed.
        QTRY_VERIFY_WITH_TIMEOUT(keys({"ctrl+s"}) && readFile(path).trimmed() == standinRewrite(sentence).toUtf8(),
            15000);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
        mousepad.terminate();
        mousepad.waitForFinished(5000);
    }

    // In mousepad: Alt+J, then a click back into the text and Alt+J at once, while the first
    // picker waits out its focus grace. A new picker opens for where the user is now, the first
    // one is gone, and the new one has the keyboard.
    void pickerKeyRightAfterLeavingThePicker()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("notes.txt");
        QVERIFY(writeFile(path, QByteArrayLiteral("some words to fix")));
        QProcess mousepad;
        mousepad.start("mousepad", {path});
        const auto closeMousepad = qScopeGuard([&] {
            mousepad.terminate();
            mousepad.waitForFinished(5000);
        });
        std::optional<WindowInfo> editor;
        QVERIFY(QTest::qWaitFor(
            [&] {
            editor = m_platform->windows->activeWindow();
            return editor && editor->pid == mousepad.processId();
            },
            15000));
        QVERIFY(keys({"ctrl+a"}));
        const ShownWindow first = openPicker();
        if (QTest::currentTestFailed())
            return;

        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(
            xdotool({"mousemove", "--window", QString::number(editor->id), "60", "80", "click", "1", "key", "alt+j"}));
        const std::optional<ShownWindow> second = m_app.waitForNewWindow(before, shape::picker);
        QVERIFY2(second, qPrintable("no new picker" + m_app.tail()));
        QVERIFY(m_app.waitUntilGone(first.id));
        QVERIFY2(QTest::qWaitFor([&] { return m_platform->windows->activeWindowId() == second->id; }, 5000),
            "the new picker did not become the active window");
        QVERIFY(keys({"Escape"}));
        QVERIFY(m_app.waitUntilGone(second->id));
    }

    void secondFixTakesOverFromTheFirst()
    {
        const QString first = QStringLiteral("first text waits");
        const QString second = QStringLiteral("second text wins");
        QVERIFY(prepare(*m_editor, first, 0, int(first.size())));
        QVERIFY(m_standin.control("fix", {{"queue", QJsonArray{QJsonObject{{"delayMs", kSlowReplyMs}}}}}));
        const qsizetype mark = m_app.mark();
        runFromPicker("gram");
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(fixRequests(), 1, 5000);
        QElapsedTimer firstSent;
        firstSent.start();

        QVERIFY(prepare(*m_other, second, 0, int(second.size())));
        runFromPicker("gram");
        if (QTest::currentTestFailed())
            return;
        QTRY_COMPARE_WITH_TIMEOUT(m_other->text(), standinRewrite(second), 10000);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);

        // The first answer is due now: it must land nowhere, neither in its own window nor here.
        QVERIFY(!QTest::qWaitFor([&] { return m_editor->text() != first || m_other->text() != standinRewrite(second); },
            qMax<qint64>(0, kSlowReplyMs + 500 - firstSent.elapsed())));
        QCOMPARE(clipboardText(), kUsersClipboard);
        QCOMPARE(fixRequests(), 2);
        QVERIFY2(!m_app.logged("Notice shown", mark), qPrintable(m_app.tail()));
        QVERIFY(!ringShown());
    }
};

QTEST_MAIN(TestAppFix)
#include "tst_app_fix.moc"
