// The prompt editor of the built application on the private desktop, used by keyboard as a user
// would: opened from the tray menu, a prompt added with a title, an icon and an instruction and
// saved; the picker then offers it and runs it; a reorder in the editor is the picker's order, also
// after a restart; a confirmed delete removes it from both. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "UserDefaults.h"

namespace {

const QString kTitle = QStringLiteral("Make It Pirate");
const QString kInstruction = QStringLiteral("Rewrite this like a pirate would say it.");

} // namespace

class TestAppPrompts : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    std::unique_ptr<TargetEditor> m_editor;
    std::unique_ptr<AtspiProbe> m_probe;
    quint64 m_editorWindow = 0;
    qsizetype m_caseStart = 0;

    bool quilloIsActive()
    {
        const quint64 active = m_platform->windows->activeWindowId();
        const QList<ShownWindow> shown = m_app.windows();
        return std::any_of(shown.begin(), shown.end(), [&](const ShownWindow& w) { return w.id == active; });
    }

    // The names of the showing rows of the lists named `list`, in order.
    QStringList rowsOf(const QString& list)
    {
        QStringList rows;
        for (const BusNode& node : m_probe->showingNodes(m_app.pid()))
            if (node.roleId == ATSPI_ROLE_LIST_ITEM && node.parent == QStringLiteral("list \"%1\"").arg(list))
                rows << node.name;
        return rows;
    }

    // "Prompt editor" in the tray menu, by keyboard from its end. Verifies.
    void openEditorFromTray()
    {
        // There is one editor: a new window, or the open one (an earlier case may have left it).
        const std::optional<ShownWindow> editor = openPromptEditorFromTray(m_app);
        QVERIFY(editor);
        m_editorWindow = editor->id;
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf("Prompts").size() >= 3, 10000);
        QVERIFY(waitForStillPicture(editor->rect)); // the rows painted too
    }

    // Runs the picker over a selection, with these keys before Return; what the backend was asked.
    QJsonObject runPicker(const QStringList& keysBeforeReturn, const QString& typed = {})
    {
        const QString sentence = QStringLiteral("hello there friend");
        [&] {
            QVERIFY(m_editor->command("settext " + sentence.toUtf8().toBase64()) == "OK");
            QVERIFY(m_editor->command("select 0 " + QByteArray::number(sentence.size())) == "OK");
            QVERIFY(activate(m_editor->window()));
            const QList<ShownWindow> before = m_app.windows();
            QVERIFY(keys({"alt+j"}));
            const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker);
            QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
            QTRY_VERIFY_WITH_TIMEOUT(!rowsOf("Prompts").isEmpty() || !typed.isEmpty(), 10000);
            QVERIFY2(QTest::qWaitFor(
                         [&] {
                return m_platform->windows->activeWindowId() == picker->id
                    && textFieldFocused(*m_platform->accessibility, m_app.pid());
                         },
                         10000),
                "the picker's text field did not get the keyboard");
            if (!typed.isEmpty())
                QVERIFY(xdotool({"type", "--delay", "30", typed}));
            if (!keysBeforeReturn.isEmpty())
                QVERIFY(keys(keysBeforeReturn));
            QVERIFY(keys({"Return"}));
            QVERIFY2(m_app.waitUntilGone(picker->id), "the picker stayed open");
            QTRY_COMPARE_WITH_TIMEOUT(m_editor->text(), QStringLiteral("Hello there friend."), 10000);
            }();
        return m_standin.state("fix").value("last").toObject().value("body").toObject();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        // A fresh profile, past its onboarding; no prompts stored: the built-ins.
        QVERIFY(writeProfilePastOnboarding(m_home.path()));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        m_probe = std::make_unique<AtspiProbe>();
        QVERIFY2(m_app.start(m_home.path(), m_standin), qPrintable(m_app.tail()));
        m_probe->watch(m_app.pid());
        m_editor = std::make_unique<TargetEditor>("Editor under test", QString());
        QVERIFY(m_editor->window());
    }

    void init()
    {
        m_caseStart = m_app.mark();
        QVERIFY(m_standin.reset());
    }

    void cleanup() { reportFailedCase(m_app, m_caseStart); }

    void cleanupTestCase()
    {
        m_app.stop();
        m_probe.reset();
    }

    void addPromptByKeyboard()
    {
        openEditorFromTray();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rowsOf("Prompts").mid(0, 2), QStringList({"Fix Grammar", "Improve Writing"}));
        const QStringList unnamed = m_probe->unnamedControls(m_app.pid());
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(", ")));
        screenshot("prompt-editor-list");

        QVERIFY(keys({"ctrl+n"})); // a new prompt, its title field ready
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf("Prompts").value(0), QString("New Prompt"), 5000);
        QVERIFY(xdotool({"type", "--delay", "20", kTitle}));
        QVERIFY(keys({"Tab", "space"})); // the icon button opens the chooser
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf("Icons").size() > 10, 5000);
        screenshot("prompt-editor-icon-chooser");
        QVERIFY(xdotool({"type", "--delay", "20", "star"}));
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf("Icons").value(0), QString("star"), 5000); // and "wand and stars"
        QVERIFY(keys({"Down", "Return"}));
        QTRY_VERIFY_WITH_TIMEOUT(rowsOf("Icons").isEmpty(), 5000);
        QVERIFY(keys({"Tab"}));
        QVERIFY(xdotool({"type", "--delay", "20", kInstruction}));
        screenshot("prompt-editor-detail");
        const qsizetype mark = m_app.mark();
        QVERIFY(keys({"ctrl+s"}));
        QVERIFY2(m_app.waitForLog("Saved the prompt list from the editor", mark), qPrintable(m_app.tail()));
        QCOMPARE(rowsOf("Prompts").value(0), kTitle);
    }

    void newPromptRunsFromThePicker()
    {
        const QJsonObject body = runPicker({}, QStringLiteral("pirate"));
        QCOMPARE(body.value("prompt").toString(), kInstruction);
    }

    void keyboardReorderIsThePickersOrder()
    {
        QVERIFY(activate(m_editorWindow));
        // From the instruction back to the list: icon, title, list.
        QVERIFY(keys({"shift+Tab", "shift+Tab", "shift+Tab"}));
        const qsizetype mark = m_app.mark();
        QVERIFY(keys({"alt+Down", "alt+Down"}));
        QTRY_COMPARE_WITH_TIMEOUT(rowsOf("Prompts").mid(0, 3), QStringList({"Fix Grammar", "Improve Writing", kTitle}),
            5000);
        QVERIFY(m_app.waitForLog("Moved 1 prompt", mark));
        QCOMPARE(runPicker({"Down", "Down"}).value("prompt").toString(), kInstruction);

        QVERIFY2(m_app.restart(), qPrintable(m_app.tail()));
        m_probe->watch(m_app.pid());
        // The dashboard it shows at launch takes the focus, maybe late: let it, before the editor.
        (void)QTest::qWaitFor([&] { return quilloIsActive(); }, 5000);
        m_editorWindow = 0;
        QCOMPARE(runPicker({"Down", "Down"}).value("prompt").toString(), kInstruction);
    }

    void confirmedDeleteRemovesItEverywhere()
    {
        openEditorFromTray();
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(rowsOf("Prompts").value(2), kTitle);
        QVERIFY(keys({"shift+Tab", "shift+Tab", "shift+Tab", "Down", "Down"}));
        // The detail follows the list; the keyboard stays in the list. Then on to Delete.
        QVERIFY(keys({"Tab", "Tab", "Tab", "Tab", "space"}));
        QTRY_VERIFY_WITH_TIMEOUT(m_probe->shows(m_app.pid(), "Delete Prompt"), 5000);
        screenshot("prompt-editor-delete-confirmation");
        const qsizetype mark = m_app.mark();
        QVERIFY(keys({"alt+d"}));
        QVERIFY2(m_app.waitForLog("Deleted a prompt in the editor", mark), qPrintable(m_app.tail()));
        QTRY_VERIFY_WITH_TIMEOUT(!rowsOf("Prompts").contains(kTitle), 5000);
        QCOMPARE(rowsOf("Prompts").mid(0, 3),
            QStringList({"Fix Grammar", "Improve Writing", "Convert to Bullet Points"}));
        // The picker finds no such prompt any more: what was typed is sent as the instruction.
        QCOMPARE(runPicker({}, QStringLiteral("pirate")).value("prompt").toString(), QString("pirate"));
    }
};

QTEST_MAIN(TestAppPrompts)
#include "tst_app_prompts.moc"
