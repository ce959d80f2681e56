// The built application as a screen reader reads it, through the accessibility bus of the private
// desktop: every control of the windows and panels it opens has a name, the picker reports its
// selected row and tells when Up and Down move it, and notices and the dictation panel's changes
// of state are announced; the tray menu is found under the application while it is open, and
// every window opened from it is a frame or a dialog with its controls named, its message read, and
// the focus reported only where the keyboard is. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "AtspiProbe.h"
#include "UserDefaults.h"

namespace {

bool isPicker(const QRect& rect)
{
    return rect.width() >= 250 && rect.width() <= 600 && rect.height() >= 80 && rect.top() < screenRect().height() / 3;
}

} // namespace

class TestAppAccessibility : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;
    std::unique_ptr<TargetEditor> m_editor;
    std::unique_ptr<AtspiProbe> m_probe;
    qsizetype m_caseStart = 0;

    // The showing controls without a name or with another's in their window.
    QStringList misnamedControls() { return m_probe->misnamedControls(m_app.pid()); }

    QStringList selectedRows()
    {
        QStringList rows;
        for (const BusNode& node : m_probe->showingNodes(m_app.pid()))
            if (node.roleId == ATSPI_ROLE_LIST_ITEM && node.selected)
                rows << node.name;
        return rows;
    }

    // The showing objects that report the keyboard focus, as "role "name"" entries: one at most.
    QStringList focusedObjects()
    {
        QStringList focused;
        for (const BusNode& node : m_probe->showingNodes(m_app.pid()))
            if (node.focused)
                focused << QStringLiteral("%1 \"%2\"").arg(node.role, node.name);
        return focused;
    }

    // The focused objects, when more than one reports the focus: only where the keyboard is does,
    // a list's current row or a bar's current tab in place of the list or bar, never beside it.
    QString strayFocus()
    {
        const QStringList focused = focusedObjects();
        return focused.size() > 1 ? focused.join(", ") : QString();
    }

    bool eventSeen(const QString& type, const QString& name, int from)
    {
        for (qsizetype i = from; i < m_probe->events.size(); ++i)
            if (m_probe->events[i].type.startsWith(type) && m_probe->events[i].name == name)
                return true;
        return false;
    }

    // The windows a screen reader finds under the application.
    QList<BusNode> topLevels()
    {
        QList<BusNode> windows;
        for (const BusNode& node : m_probe->showingNodes(m_app.pid(), 1))
            windows << node;
        return windows;
    }

    static QString path(const BusNode& node) { return QStringLiteral("%1 \"%2\"").arg(node.role, node.name); }

    QString topLevelPaths()
    {
        QStringList paths;
        for (const BusNode& node : topLevels())
            paths << path(node);
        return paths.join(", ");
    }

    // The names of the items of the open menu found under the application; empty when none is.
    QStringList trayMenuItems()
    {
        const QList<BusNode> nodes = m_probe->showingNodes(m_app.pid(), 2);
        for (const BusNode& menu : nodes) {
            if (menu.parent != QLatin1String("application")
                || (menu.roleId != ATSPI_ROLE_POPUP_MENU && menu.roleId != ATSPI_ROLE_MENU))
                continue;
            QStringList items;
            for (const BusNode& node : nodes)
                if (node.parent == path(menu))
                    items << node.name;
            return items;
        }
        return {};
    }

    // Opens the tray menu with a click on the icon, as a user does, until a screen reader finds it.
    bool openTrayMenu()
    {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const quint64 icon = trayIcon();
            if (!icon)
                return false;
            (void)xdotool({"mousemove", "--window", QString::number(icon), "11", "11", "click", "1"});
            // The menu is rebuilt about a second after the start, closing one that is open then.
            if (QTest::qWaitFor([&] { return trayMenuItems().contains("Quit"); }, 5000))
                return true;
            (void)keys({"Escape"});
        }
        return false;
    }

    // The top-level windows that are neither frames nor dialogs (menus and notices aside).
    QStringList windowsOfOtherRoles()
    {
        QStringList others;
        for (const BusNode& node : topLevels()) {
            switch (node.roleId) {
            case ATSPI_ROLE_FRAME:
            case ATSPI_ROLE_DIALOG:
            case ATSPI_ROLE_POPUP_MENU:
            case ATSPI_ROLE_MENU:
            case ATSPI_ROLE_NOTIFICATION:
                break;
            default:
                others << path(node);
            }
        }
        return others;
    }

    QString eventsSince(int from)
    {
        QStringList lines;
        for (qsizetype i = from; i < m_probe->events.size(); ++i)
            lines << QStringLiteral("%1 %2 \"%3\" %4")
                         .arg(m_probe->events[i].type, m_probe->events[i].role, m_probe->events[i].name)
                         .arg(m_probe->events[i].detail1);
        return lines.join('\n');
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        QVERIFY(writeProfilePastOnboarding(m_home.path(), [](UserDefaults& defaults) {
            defaults.setStringArray("voiceShortcut", {"⌥", "T"});
        }));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        m_probe = std::make_unique<AtspiProbe>();
        QVERIFY2(m_app.start(m_home.path(), m_standin), qPrintable(m_app.tail()));
        m_probe->watch(m_app.pid());
        m_editor = std::make_unique<TargetEditor>("Editor under test", QString());
        QVERIFY(m_editor->window());
    }

    void init() { m_caseStart = m_app.mark(); }

    void cleanup()
    {
        reportFailedCase(m_app, m_caseStart);
        for (const ShownWindow& window : m_app.windows()) {
            if (isPicker(window.rect)) {
                (void)keys({"Escape"});
                m_app.waitUntilGone(window.id, 2000);
            }
        }
    }

    void cleanupTestCase()
    {
        m_app.stop();
        m_probe.reset();
    }

    // A second start brings the main window forward; a screen reader finds it named throughout.
    void mainWindowIsNamed()
    {
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(run(QStringLiteral(QUILLO_APP), {}));
        QVERIFY(m_app.waitForNewWindow(before, [](const QRect& r) { return r.width() >= 400; }));
        QTRY_VERIFY_WITH_TIMEOUT(!m_probe->showingNodes(m_app.pid()).isEmpty(), 10000);
        QVERIFY2(misnamedControls().isEmpty(), qPrintable(misnamedControls().join(", ")));
        QVERIFY2(windowsOfOtherRoles().isEmpty(), qPrintable(windowsOfOtherRoles().join(", ")));
    }

    // The picker: its search field and list are named, its selected row is reported, and Up and
    // Down are heard as the selected row changes.
    void pickerReportsItsSelectedRow()
    {
        QVERIFY(m_editor->command("settext " + QByteArray("this has an eror").toBase64()) == "OK");
        QVERIFY(m_editor->command("select 0 16") == "OK");
        QVERIFY(activate(m_editor->window()));
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({"alt+j"}));
        const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, isPicker);
        QVERIFY2(picker, qPrintable("no picker" + m_app.tail()));
        QTRY_COMPARE_WITH_TIMEOUT(selectedRows(), QStringList{"Fix Grammar"}, 10000);
        QVERIFY2(misnamedControls().isEmpty(), qPrintable(misnamedControls().join(", ")));
        const QList<BusNode> nodes = m_probe->showingNodes(m_app.pid());
        const auto named = [&](AtspiRole role, const QString& name) {
            return std::any_of(nodes.begin(), nodes.end(),
                [&](const BusNode& n) { return n.roleId == role && n.name == name; });
        };
        QVERIFY(named(ATSPI_ROLE_LIST, "Prompts"));
        QVERIFY(named(ATSPI_ROLE_TEXT, "Start typing to search prompts or type an instruction"));
        QVERIFY2(topLevelPaths().contains("\"Prompt picker\""), qPrintable(topLevelPaths()));

        const int from = int(m_probe->events.size());
        QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, m_app.pid()); }, 10000),
            "the picker's text field did not get the keyboard");
        // The current row is no focus of its own while the search field has the keyboard.
        QTRY_COMPARE_WITH_TIMEOUT(focusedObjects(),
            QStringList{"text \"Start typing to search prompts or type an instruction\""}, 5000);
        QVERIFY(keys({"Down"}));
        QTRY_COMPARE_WITH_TIMEOUT(selectedRows(), QStringList{"Improve Writing"}, 5000);
        QTRY_VERIFY2_WITH_TIMEOUT(eventSeen("object:state-changed:selected", "Improve Writing", from)
                || eventSeen("focus:", "Improve Writing", from),
            qPrintable(eventsSince(from)), 5000);
        QVERIFY(keys({"Escape"}));
        QVERIFY(m_app.waitUntilGone(picker->id));
    }

    // Reply mode (nothing selected): the panel's window is named, and its controls apart from it.
    void replyPanelIsNamed()
    {
        QVERIFY(m_editor->command("settext " + QByteArray("no selection here").toBase64()) == "OK");
        QVERIFY(m_editor->command("select 3 3") == "OK");
        QVERIFY(activate(m_editor->window()));
        const QList<ShownWindow> before = m_app.windows();
        QVERIFY(keys({"alt+j"}));
        const std::optional<ShownWindow> panel = m_app.waitForNewWindow(before, isPicker);
        QVERIFY2(panel, qPrintable("no reply panel" + m_app.tail()));
        QTRY_VERIFY2_WITH_TIMEOUT(topLevelPaths().contains("\"Reply\""), qPrintable(topLevelPaths()), 10000);
        QVERIFY2(QTest::qWaitFor([&] { return textFieldFocused(*m_platform->accessibility, m_app.pid()); }, 10000),
            "the message field did not get the keyboard");
        QVERIFY2(misnamedControls().isEmpty(), qPrintable(misnamedControls().join(", ")));
        QVERIFY(keys({"Escape"}));
        QVERIFY(m_app.waitUntilGone(panel->id));
    }

    // A notice (here: nothing to fix on an empty line) reaches the bus as a notification whose
    // name is the message; the tray's balloon that shows it has its close button named.
    void noticeIsAnnounced()
    {
        const QString notice = QStringLiteral("There is no text before the cursor on this line: nothing to fix.");
        QVERIFY(m_editor->command("settext " + QByteArray("\n").toBase64()) == "OK");
        QVERIFY(m_editor->command("select 1 1") == "OK");
        QVERIFY(activate(m_editor->window()));
        const int from = int(m_probe->events.size());
        QVERIFY(keys({"alt+s"}));
        QVERIFY2(m_app.waitForLog(noticeLogLine(notice), m_caseStart, 10000), qPrintable(m_app.tail()));
        const auto announced = [&] {
            return std::any_of(m_probe->events.begin() + from, m_probe->events.end(), [&](const BusEvent& e) {
                return e.type == QLatin1String("object:property-change:accessible-name") && e.name == notice
                    && e.role == QLatin1String("notification");
            });
        };
        QTRY_VERIFY2_WITH_TIMEOUT(announced(), qPrintable(eventsSince(from)), 5000);
        QVERIFY2(misnamedControls().isEmpty(), qPrintable(misnamedControls().join(", ")));
    }

    // The dictation panel is heard as it starts and records, and again when it stops.
    void dictationStateIsAnnounced()
    {
        const int from = int(m_probe->events.size());
        QVERIFY(xdotool({"keydown", "alt+t"})); // held: the dictation lasts while the key is down
        QTRY_VERIFY2_WITH_TIMEOUT(eventSeen("object:property-change:accessible-name", "Recording", from),
            qPrintable(eventsSince(from) + m_app.tail()), 15000);
        const auto recording = std::find_if(m_probe->events.begin() + from, m_probe->events.end(),
            [](const BusEvent& e) { return e.name == QLatin1String("Recording"); });
        QCOMPARE(recording->role, QString("notification"));
        QVERIFY2(misnamedControls().isEmpty(), qPrintable(misnamedControls().join(", ")));
        const int stopped = int(m_probe->events.size());
        QVERIFY(xdotool({"keyup", "alt+t"}));
        // Whatever the outcome (processing, pasted, a failure), the change is heard.
        QTRY_VERIFY2_WITH_TIMEOUT(std::any_of(m_probe->events.begin() + stopped, m_probe->events.end(),
                                      [](const BusEvent& e) { return e.role == QLatin1String("notification"); }),
            qPrintable(eventsSince(stopped)), 15000);
    }

    // The tray menu, while open, is found under the application with its items, and a screen
    // reader's user opens each window from it: every window is a frame or a dialog, its controls
    // are named, and the update check's answer is read as its own words when it appears.
    void everyWindowFromTheTrayMenu_data()
    {
        QTest::addColumn<QString>("item");
        QTest::newRow("settings") << QStringLiteral("Setting…");
        QTest::newRow("prompt editor") << QStringLiteral("Prompt editor");
        QTest::newRow("vocabulary") << QStringLiteral("Vocabulary");
        QTest::newRow("update check") << QStringLiteral("Check for Updates…");
        QTest::newRow("walk-through") << QStringLiteral("Onboarding");
    }

    void everyWindowFromTheTrayMenu()
    {
        QFETCH(QString, item);
        // The windows already there (a window of an earlier case may still be going away).
        QStringList before;
        for (const BusNode& node : topLevels())
            before << path(node);
        const auto newWindow = [&] {
            for (const BusNode& node : topLevels())
                if (!before.contains(path(node)) && node.roleId != ATSPI_ROLE_POPUP_MENU
                    && node.roleId != ATSPI_ROLE_MENU)
                    return true;
            return false;
        };
        int from = 0;
        bool pressed = false;
        // The menu is rebuilt when a window of an earlier case closes, which closes an open menu:
        // open it again then, as a user would.
        for (int attempt = 0; attempt < 3 && !pressed; ++attempt) {
            QVERIFY2(openTrayMenu(),
                qPrintable("no menu under the application, only: " + topLevelPaths() + m_app.tail()));
            const QStringList items = trayMenuItems();
            for (const char* expected : {"Setting…", "Prompt editor", "Vocabulary", "Check for Updates…", "Quit"})
                QVERIFY2(items.contains(expected), qPrintable(items.join(", ")));
            from = int(m_probe->events.size());
            pressed = m_probe->press(m_app.pid(), item);
        }
        QVERIFY2(pressed, qPrintable(item));
        QTRY_VERIFY2_WITH_TIMEOUT(trayMenuItems().isEmpty() && newWindow(),
            qPrintable(topLevelPaths() + " | menu: " + trayMenuItems().join(", ")), 10000);
        QVERIFY2(windowsOfOtherRoles().isEmpty(), qPrintable(windowsOfOtherRoles().join(", ")));
        QVERIFY2(misnamedControls().isEmpty(), qPrintable(misnamedControls().join(", ")));

        // The keyboard walked through the window as a user does (to the Keys page of Settings):
        // only where it is reports the focus, no tab of a page left, no row of a list left.
        QTRY_VERIFY2_WITH_TIMEOUT(strayFocus().isEmpty(), qPrintable(strayFocus()), 5000);
        const bool settings = item == QLatin1String("Setting…");
        const QStringList walk = settings ? QStringList{"Right", "Tab", "Tab"} : QStringList{"Tab", "Tab", "Tab"};
        for (const QString& key : walk) {
            const QStringList focusedBefore = focusedObjects();
            QVERIFY(keys({key}));
            (void)QTest::qWaitFor([&] { return focusedObjects() != focusedBefore; }, 2000);
            QTRY_VERIFY2_WITH_TIMEOUT(strayFocus().isEmpty(), qPrintable(key + ": " + strayFocus()), 5000);
            if (settings && key == QLatin1String("Right")) // the tab bar had the keyboard: now on Keys
                QVERIFY2(focusedObjects().contains("page tab \"Keys\""), qPrintable(focusedObjects().join(", ")));
        }

        if (item == QLatin1String("Check for Updates…")) {
            const auto answer = [&] {
                for (const BusNode& node : m_probe->showingNodes(m_app.pid()))
                    if (node.roleId == ATSPI_ROLE_NOTIFICATION && node.parent.startsWith("dialog"))
                        return node.name;
                return QString();
            };
            QTRY_VERIFY_WITH_TIMEOUT(!answer().isEmpty(), 10000);
            QVERIFY2(answer().startsWith("Quillo") || answer().startsWith("Update checks"), qPrintable(answer()));
            QTRY_VERIFY2_WITH_TIMEOUT(eventSeen("object:property-change:accessible-name", answer(), from),
                qPrintable(eventsSince(from)), 5000);
        }
    }
};

QTEST_MAIN(TestAppAccessibility)
#include "tst_app_accessibility.moc"
