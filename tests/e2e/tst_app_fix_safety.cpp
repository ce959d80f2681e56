// The text-fix road of the built application where it must not hurt the user: a terminal's
// program never gets ^C from a copy chord (nor ^V for a paste), desktop accessibility switched off
// never blocks a fix whose selection could be read another way, and a selection longer than a fix
// takes is refused, never replaced by the fix of its start. Driven as a user would, on the
// private desktop. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "UserDefaults.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>

namespace {

const QString kAlertTitle = QStringLiteral("Accessibility Permission Required");
const QString kTerminalFixNotice = QStringLiteral(
    "The fixed text is on the clipboard: a terminal cannot replace a selection.");
const QString kTerminalLineNotice = QStringLiteral(
    "A terminal's line cannot be fixed in place: select the text and use the prompt picker to get its fix on the "
    "clipboard. Nothing was sent.");

// The desktop's accessibility switch (org.a11y.Status IsEnabled), as a settings panel reads and
// flips it.
std::optional<bool> accessibilityEnabled()
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusReply<QVariant> now = bus.call(QStringLiteral("Get"), QStringLiteral("org.a11y.Status"),
        QStringLiteral("IsEnabled"));
    return now.isValid() ? std::optional<bool>(now.value().toBool()) : std::nullopt;
}
bool setAccessibilityEnabled(bool enabled)
{
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QDBusConnection::sessionBus());
    const QDBusMessage reply = bus.call(QStringLiteral("Set"), QStringLiteral("org.a11y.Status"),
        QStringLiteral("IsEnabled"), QVariant::fromValue(QDBusVariant(enabled)));
    return reply.type() != QDBusMessage::ErrorMessage && accessibilityEnabled() == enabled;
}

// Windows of any client titled `title` (the alert is a dialog of the application's own).
bool windowTitled(const QString& title)
{
    const std::optional<QByteArray> found = outputOf(QStringLiteral("xdotool"),
        {"search", "--onlyvisible", "--name", title});
    return found && !found->trimmed().isEmpty();
}

} // namespace

class TestAppFixSafety : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    std::unique_ptr<TargetEditor> m_editor;
    qsizetype m_caseStart = 0;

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
                qPrintable("the picker did not become the active window" + m_app.tail()));
            // Keys typed before its text field has the focus would be lost, as they would be for
            // a user: wait for the caret (Quillo's own widgets stay readable with the desktop's
            // accessibility switched off).
            QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, m_app.pid()); }, 5000),
                "the picker's text field did not get the keyboard");
            }();
        return picker.value_or(ShownWindow{});
    }

    // Alt+J, then a built-in prompt picked by typing part of its title and Return. Verifies.
    void fixWithPicker()
    {
        const ShownWindow picker = openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY(xdotool({"type", "--delay", "30", "gram"}));
        QVERIFY(keys({"Return"}));
        QVERIFY2(m_app.waitUntilGone(picker.id), qPrintable("the picker stayed open" + m_app.tail()));
    }

    int fixRequests() { return m_standin.state("fix").value("count").toInt(); }

private slots:
    void initTestCase()
    {
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        QVERIFY(writeProfilePastOnboarding(m_home.path()));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        QProcessEnvironment environment = webEngineEnvironment();
        // The user takes their time to answer the offer to turn accessibility on, while the plain
        // notices of one case are gone before the next case's come; a busy test machine takes its
        // time to hand a selection of 100 000 characters over the accessibility bus.
        environment.insert("QUILLO_TIMINGS",
            "accessibilityOfferMs=60000,noticeMs=1000,noticeMsPerCharacter=0,accessibilityCallTimeoutMs=4000,"
            "accessibilitySelectionDeadlineMs=5000");
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));
        m_editor = std::make_unique<TargetEditor>("Editor under test", QString());
        QVERIFY(m_editor->window());
    }

    void init()
    {
        m_caseStart = m_app.mark();
        QVERIFY(m_standin.reset());
        QGuiApplication::clipboard()->setText(kUsersClipboard);
        QTRY_COMPARE(clipboardText(), kUsersClipboard);
    }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        QVERIFY(setAccessibilityEnabled(true));
        QVERIFY2(closePickersLeftOpen(m_app, 2000), qPrintable(m_app.tail()));
        QVERIFY2(m_app.isRunning(), qPrintable(m_app.tail()));
    }

    void cleanupTestCase()
    {
        m_app.stop();
        QCOMPARE(m_app.exitCode(), 0);
    }

    // xterm with its default keys turns Ctrl+Shift+C into ^C (SIGINT for its program) and
    // Ctrl+Shift+V into ^V. Quillo reads the terminal's selection from PRIMARY and opens reply
    // mode when there is none; the program is never interrupted. A terminal cannot replace its
    // selection: the fix goes to the clipboard, with a notice, and nothing is typed.
    void terminalProgramIsNeverInterrupted()
    {
        const QString line = QStringLiteral("this line has an eror");
        TerminalProgram terminal(line);
        const auto window = m_platform->activeWindowOf(terminal.pid());
        QVERIFY(window);
        QVERIFY(window->isTerminal);
        QTRY_COMPARE(terminal.interrupts(), 0);

        // The user selects the line (a triple click), then fixes it.
        QVERIFY(
            xdotool({"mousemove", "--window", QString::number(window->id), "12", "8", "click", "--repeat", "3", "1"}));
        fixWithPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_app.waitForLog(noticeLogLine(kTerminalFixNotice), m_caseStart), qPrintable(m_app.tail()));
        QTRY_COMPARE(clipboardText(), standinRewrite(line));
        QCOMPARE(fixRequests(), 1);
        QCOMPARE(
            m_standin.state("fix").value("last").toObject().value("body").toObject().value("selectedText").toString(),
            line + '\n'); // xterm's line selection ends with the line break
        QCOMPARE(terminal.interrupts(), 0);
        QCOMPARE(terminal.typed(), QString()); // nothing appended to the command line
        QVERIFY(!m_app.logged("textToPaste", m_caseStart));

        // Nothing selected in the terminal (PRIMARY is another application's): reply mode opens,
        // and the program goes on undisturbed.
        QGuiApplication::clipboard()->setText(QStringLiteral("selected elsewhere"), QClipboard::Selection);
        const qsizetype mark = m_app.mark();
        openPicker();
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(m_app.waitForLog("isReplyMode: true", mark), qPrintable(m_app.tail()));
        QCOMPARE(terminal.interrupts(), 0);
        QCOMPARE(terminal.typed(), QString());
    }

    // A terminal cannot select its line by keys, and its PRIMARY holds what the user selected
    // earlier: the current-line fix says why it cannot run, sends nothing and types nothing.
    void currentLineFixInATerminalIsRefused()
    {
        TerminalProgram terminal(QStringLiteral("an earlier line with eror"));
        const auto window = m_platform->activeWindowOf(terminal.pid());
        QVERIFY(window);
        QTRY_COMPARE(terminal.interrupts(), 0);
        // The user selected the earlier line (xterm owns PRIMARY now), then types a command.
        QVERIFY(
            xdotool({"mousemove", "--window", QString::number(window->id), "12", "8", "click", "--repeat", "3", "1"}));
        QVERIFY(xdotool({"type", "--delay", "30", "echo helo wrold"}));
        QTRY_COMPARE(terminal.typed(), QStringLiteral("echo helo wrold"));

        QVERIFY(keys({"alt+s"}));
        QVERIFY2(m_app.waitForLog(noticeLogLine(kTerminalLineNotice), m_caseStart), qPrintable(m_app.tail()));
        QVERIFY(!m_app.logged(noticeLogLine("There is no text before the cursor on this line: nothing to fix."),
            m_caseStart));
        QCOMPARE(fixRequests(), 0);
        QCOMPARE(terminal.typed(), QStringLiteral("echo helo wrold"));
        QCOMPARE(terminal.interrupts(), 0);
        QCOMPARE(clipboardText(), kUsersClipboard);
    }

    // A terminal whose window class names none is known by the role of its focused element: the
    // current-line fix is refused before any key goes out (Shift+Home would reach its program).
    void currentLineFixInATerminalKnownByItsRoleIsRefused()
    {
        const QString line = QStringLiteral("echo helo wrold");
        TargetEditor terminal("Terminal by its role", line, true, {}, {}, {"--role", "terminal"});
        QVERIFY(terminal.window());
        QVERIFY(activate(terminal.window()));
        QCOMPARE(terminal.command("select 15 15"), QByteArray("OK")); // the caret at the end of the line
        const std::optional<WindowInfo> window = m_platform->windows->activeWindow();
        QVERIFY(window && !window->isTerminal);
        QVERIFY(QTest::qWaitFor(
            [&] {
            std::optional<AccessibilityService::Selection> answer;
            m_platform->accessibility->selectedText(terminal.pid(),
                [&](const AccessibilityService::Selection& s) { answer = s; });
            return QTest::qWaitFor([&] { return answer.has_value(); }, 5000) && answer->terminal;
            },
            15000));

        QVERIFY(keys({"alt+s"}));
        QVERIFY2(m_app.waitForLog(noticeLogLine(kTerminalLineNotice), m_caseStart), qPrintable(m_app.tail()));
        QCOMPARE(terminal.command("selection"), QByteArray("SELECTION 15 15")); // no Shift+Home reached it
        QCOMPARE(terminal.text(), line);
        QCOMPARE(fixRequests(), 0);
        QCOMPARE(clipboardText(), kUsersClipboard);
    }

    // With the desktop's accessibility off the selection is still read through PRIMARY: the fix
    // goes through, no alert takes the picker's focus, and the offer to turn accessibility on is
    // made once, not on every fix.
    void accessibilityOffStillFixes()
    {
        QVERIFY(setAccessibilityEnabled(false));
        for (const QString& sentence :
            {QStringLiteral("first fix without accessibility"), QStringLiteral("second one too")}) {
            QCOMPARE(m_editor->command("settext " + sentence.toUtf8().toBase64()), QByteArray("OK"));
            QVERIFY(activate(m_editor->window()));
            QVERIFY(keys({"ctrl+a"})); // a keyboard selection: the editor owns PRIMARY
            fixWithPicker();
            if (QTest::currentTestFailed())
                return;
            QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), standinRewrite(sentence), 10000);
            QVERIFY(!windowTitled(kAlertTitle));
            screenshot(QStringLiteral("accessibility-off-fix"));
        }
        QCOMPARE(fixRequests(), 2);
        QCOMPARE(m_app.logSince(m_caseStart).count(QStringLiteral("Accessibility notice shown")), 1);
        QVERIFY(!m_app.logged("Accessibility alert shown", m_caseStart));

        // The notice (top right) offers to turn accessibility on; its right-hand button does.
        const QRect screen = screenRect();
        std::optional<ShownWindow> notice;
        for (const ShownWindow& window : m_app.windows()) {
            if (window.rect.left() > screen.width() / 2 && window.rect.top() < screen.height() / 4
                && window.rect.height() >= 60)
                notice = window;
        }
        QVERIFY2(notice, qPrintable("no notice" + m_app.tail()));
        QCOMPARE(accessibilityEnabled(), std::optional<bool>(false));
        QVERIFY(xdotool({"mousemove", QString::number(notice->rect.right() - 50),
            QString::number(notice->rect.bottom() - 24), "click", "1"}));
        QTRY_COMPARE(accessibilityEnabled(), std::optional<bool>(true));
        QVERIFY(m_app.waitUntilGone(notice->id));
    }

    // Never replace text that was not sent: a selection over what a fix takes is refused, and the
    // editor, the clipboard and the backend see nothing of it. A blank at its start or at the cut
    // must not hide the cut (trimmed, the start of the text would pass for the whole of it).
    void selectionOverTheCapIsRefused_data()
    {
        QTest::addColumn<QString>("editor"); // "qt": our editor; otherwise mousepad
        QTest::addColumn<QString>("start");  // what the text starts with
        QTest::addColumn<bool>("accessibility");
        QTest::addColumn<QString>("way"); // the log line of the way it was read; empty: any
        const QString atspi = QStringLiteral("Got text directly from selected text");
        // With this first line the cut (the cap's character and the one after it) falls on " \n".
        const QString blanksAtTheCut = QStringLiteral("Notes to fix, one line each:\n");
        QTest::newRow("qt editor") << "qt" << QString() << true << atspi;
        QTest::newRow("qt editor, a leading empty line") << "qt"
                                                         << "\n"
                                                         << true << atspi;
        QTest::newRow("qt editor, blanks at the cut") << "qt" << blanksAtTheCut << true << atspi;
        // GTK hands so long a text over the accessibility bus slowly: read one way or another.
        QTest::newRow("mousepad, a leading empty line") << "mousepad"
                                                        << "\n"
                                                        << true << QString();
        QTest::newRow("mousepad, blanks at the cut, accessibility off")
            << "mousepad" << blanksAtTheCut << false << "Got text through the primary selection";
    }
    void selectionOverTheCapIsRefused()
    {
        QFETCH(QString, editor);
        QFETCH(QString, start);
        QFETCH(bool, accessibility);
        QFETCH(QString, way);
        // 4 500 lines of 36 characters after `start`: about 162 000 characters.
        QString text = start;
        for (int i = 0; i < 4500; ++i)
            text += QStringLiteral("line %1 of a long text with eror \n").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(text.size() > AccessibilityService::maxSelectionChars);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.txt"));
        QProcess mousepad;
        if (editor == "qt") {
            QCOMPARE(m_editor->command("settext " + text.toUtf8().toBase64()), QByteArray("OK"));
            QVERIFY(activate(m_editor->window()));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) > 0);
            file.close();
            mousepad.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            mousepad.start(QStringLiteral("mousepad"), {path});
            const auto window = m_platform->activeWindowOf(mousepad.processId());
            QVERIFY(window);
            QVERIFY(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, mousepad.processId()); },
                15000));
        }
        if (!accessibility)
            QVERIFY(setAccessibilityEnabled(false));
        QVERIFY(keys({"ctrl+a"}));
        fixWithPicker();
        if (QTest::currentTestFailed())
            return;

        const QString notice = QStringLiteral(
            "This selection is too long: Quillo fixes up to %1 characters at once. Nothing was changed.")
                                   .arg(QLocale().toString(AccessibilityService::maxSelectionChars));
        QVERIFY2(m_app.waitForLog(noticeLogLine(notice), m_caseStart), qPrintable(m_app.tail()));
        QVERIFY2(m_app.logged(way, m_caseStart), qPrintable(way));
        QCOMPARE(fixRequests(), 0);
        QCOMPARE(clipboardText(), kUsersClipboard);
        QVERIFY2(!m_app.logged("textToPaste", m_caseStart), qPrintable(m_app.tail()));
        if (editor == "qt") {
            QCOMPARE(m_editor->text(), text);
            return;
        }
        // The document is unchanged: saved now, the file is what it was.
        QVERIFY(keys({"ctrl+s"}));
        QVERIFY(keys({"ctrl+q"}));
        QVERIFY(QTest::qWaitFor([&] { return mousepad.state() == QProcess::NotRunning; }, 10000));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()), text);
    }
};

QTEST_MAIN(TestAppFixSafety)
#include "tst_app_fix_safety.moc"
