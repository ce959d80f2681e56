/*
 * Checks the tray menu the app delegate builds, using fake platform, window and shortcut services
 * and a throwaway defaults store. Each test sets preferences or fakes, calls rebuildMenu, then
 * reads the menu back through describe, which turns each action into one text line that marks
 * checked, disabled and separator entries. The Languages submenu and its Configure Languages child
 * are looked up by title on every use, because a rebuild can put a new QMenu, with new actions, on
 * the status item. init builds fresh fakes and a new delegate for each test, and cleanup drops the
 * delegate before the next init replaces the fakes it refers to.
 */
#include "FakePlatform.h"
#include "AppDelegate.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "ShellFakes.h"

#include <QAction>
#include <QMenu>
#include <QTest>

class TestStatusMenu : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<FakeWindows> m_windows;
    std::unique_ptr<FakeShortcuts> m_shortcuts;
    std::unique_ptr<AppDelegate> m_delegate;

    // Not cached: after a rebuild the status item can carry a different QMenu, so each call asks
    // the delegate again.
    QMenu* menu() { return m_delegate->menu().statusItem()->menu(); }

    // Returns the submenu of the first action whose text matches exactly. Returns null when no
    // title matches, and also when the matching action has no submenu.
    static QMenu* submenu(QMenu* parent, const QString& title)
    {
        for (QAction* action : parent->actions()) {
            if (action->text() == title)
                return action->menu();
        }
        return nullptr;
    }

    // "Title" for unchecked, "Title*" for checked, "-" for separators, "(Title)" for disabled.
    static QStringList describe(QMenu* menu)
    {
        QStringList lines;
        for (QAction* action : menu->actions()) {
            if (action->isSeparator())
                lines << "-";
            else if (!action->isEnabled())
                lines << "(" + action->text() + ")";
            else
                lines << action->text() + (action->isChecked() ? "*" : "");
        }
        return lines;
    }

    // Returns the first action whose text matches exactly, or null when there is none.
    QAction* find(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions()) {
            if (action->text() == title)
                return action;
        }
        return nullptr;
    }

    // Both walk down from the top menu on every call, so they follow the menu that the latest
    // build produced.
    QMenu* languages() { return submenu(menu(), "Languages"); }
    QMenu* configure() { return submenu(languages(), "Configure Languages"); }

private slots:
    void init()
    {
        // Set before the delegate is constructed, so the delegate is built under the fast timings.
        Timings::setCurrent(Timings::fast());
        // Gives each test a fresh defaults store, so languages stored by one test cannot show up
        // in the next test's menu.
        m_defaults.renew();
        m_platform = std::make_unique<FakePlatform>();
        m_windows = std::make_unique<FakeWindows>();
        m_shortcuts = std::make_unique<FakeShortcuts>();
        // The platform goes in by reference and the window and shortcut fakes by pointer. All of
        // them must outlive the delegate.
        m_delegate = std::make_unique<AppDelegate>(*m_platform,
            AppDelegate::Services{m_windows.get(), m_shortcuts.get()});
    }
    // Only the delegate is destroyed here. The fakes stay alive until init replaces them, so the
    // delegate is never left referring to a destroyed fake.
    void cleanup() { m_delegate.reset(); }

    // With nothing stored, Configure has 101 entries: English checked, a separator, then 99 other
    // languages. English is not repeated among them, and they are sorted so that Afrikaans comes
    // first.
    void defaultLanguages()
    {
        m_delegate->rebuildMenu();
        const QStringList configured = describe(configure());
        QCOMPARE(configured.size(), 101);
        QCOMPARE(configured.first(), QString("English*"));
        QCOMPARE(configured.at(1), QString("-"));
        QStringList others = configured.mid(2);
        QVERIFY(!others.contains("English"));
        QStringList sorted = others;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(others, sorted);
        QCOMPARE(others.first(), QString("Afrikaans"));
        // Skips the first entry of Languages. After it come a separator, a disabled heading and
        // the current languages, which here is only English, checked.
        QCOMPARE(describe(languages()).mid(1), (QStringList{"-", "(Current Languages:)", "English*"}));
    }

    // Among the current languages the check mark marks the default, not membership. Selecting
    // English writes it as the default, and the list read straight afterwards, without an explicit
    // rebuild, already shows the mark moved.
    void currentLanguageIsTheDefault()
    {
        m_defaults->setStringArray("user_preferred_languages", {"English", "German"});
        m_defaults->setString("default_language", "German");
        m_delegate->rebuildMenu();
        QCOMPARE(describe(languages()).mid(2), (QStringList{"(Current Languages:)", "English", "German*"}));
        m_delegate->menu().selectLanguage(find(languages(), "English"));
        QCOMPARE(m_defaults->stringValue("default_language"), QString("English"));
        QCOMPARE(describe(languages()).mid(2), (QStringList{"(Current Languages:)", "English*", "German"}));
    }

    // Each row gives the stored list and default (empty means no default is stored), the Configure
    // entry clicked, and the expected list and default. For example, {German, French} with default
    // German, after clicking German, becomes {French} with default French. Unchecking the last
    // language falls back to English.
    void toggling_data()
    {
        QTest::addColumn<QStringList>("preferred");
        QTest::addColumn<QString>("defaultLanguage");
        QTest::addColumn<QString>("clicked");
        QTest::addColumn<QStringList>("expectedList");
        QTest::addColumn<QString>("expectedDefault");

        QTest::newRow("uncheck the only one") << QStringList{"English"} << "English"
                                              << "English" << QStringList{"English"} << "English";
        QTest::newRow("uncheck the only one, German") << QStringList{"German"} << "German"
                                                      << "German" << QStringList{"English"} << "English";
        QTest::newRow("uncheck the default") << QStringList{"German", "French"} << "German"
                                             << "German" << QStringList{"French"} << "French";
        QTest::newRow("uncheck another") << QStringList{"German", "French"} << "German"
                                         << "French" << QStringList{"German"} << "German";
        QTest::newRow("check a new one") << QStringList{"German"} << ""
                                         << "Welsh" << QStringList{"German", "Welsh"} << "";
    }

    void toggling()
    {
        QFETCH(QStringList, preferred);
        QFETCH(QString, defaultLanguage);
        QFETCH(QString, clicked);
        QFETCH(QStringList, expectedList);
        QFETCH(QString, expectedDefault);
        m_defaults->setStringArray("user_preferred_languages", preferred);
        // An empty default writes no key at all, which the final comparison reads back as an empty
        // string through value_or.
        if (!defaultLanguage.isEmpty())
            m_defaults->setString("default_language", defaultLanguage);
        m_delegate->rebuildMenu();
        QAction* action = find(configure(), clicked);
        QVERIFY(action);
        action->trigger(); // as a click: Qt flips the check mark before we hear of it
        QCOMPARE(m_defaults->stringArray("user_preferred_languages"), expectedList);
        QCOMPARE(m_defaults->stringValue("default_language").value_or(""), expectedDefault);
    }

    // When a stored name is not a known language, Configure lists only the stored languages, all
    // checked. The separator and the other languages are left out.
    void unknownPreferredLanguageHidesTheOthers()
    {
        m_defaults->setStringArray("user_preferred_languages", {"English", "Klingon"});
        m_delegate->rebuildMenu();
        QCOMPARE(describe(configure()), (QStringList{"English*", "Klingon*"}));
    }

    // A plain string where a string array belongs is not taken as a preference, so English still
    // leads, checked.
    void wrongTypeCountsAsEnglish()
    {
        m_defaults->setString("user_preferred_languages", "German");
        m_delegate->rebuildMenu();
        QCOMPARE(describe(configure()).first(), QString("English*"));
    }

    // While the menu is open, rebuild requests are held: the build count and the QMenu both stay
    // as they were. Once the menu hides, the two held requests turn into one build that puts a new
    // QMenu in place.
    void rebuildWaitsForAnOpenMenuToClose()
    {
        m_delegate->rebuildMenu();
        QMenu* open = menu();
        open->popup(QPoint(10, 10));
        // popup shows the menu asynchronously, so the test polls until it is visible.
        QTRY_VERIFY(open->isVisible());
        const int builds = m_delegate->menu().buildCount();
        m_delegate->rebuildMenu();
        m_delegate->rebuildMenu();
        QCOMPARE(m_delegate->menu().buildCount(), builds);
        QCOMPARE(menu(), open);
        open->hide();
        QTRY_COMPARE(m_delegate->menu().buildCount(), builds + 1); // one rebuild for both requests
        QVERIFY(menu() != open);
    }

    // Shortcut lines come first, as disabled entries. With only the picker bound, its line leads
    // and no Fix line appears. Once fix is bound, the Fix line takes first place. Vocabulary is
    // left out while the window fake reports that window as missing.
    void shortcutLinesAndItems()
    {
        m_shortcuts->shortcuts = {{"PopupFixer", "⌥J"}};
        m_windows->missing = {ShellWindows::Kind::Vocabulary};
        m_delegate->rebuildMenu();
        const QStringList items = describe(menu());
        QCOMPARE(items.first(), QString("(Open prompt picker: ⌥J)"));
        // The lines are joined so the check catches the text inside any line, including a line
        // with a shortcut appended.
        QVERIFY(!items.join('|').contains("Fix current line"));
        QVERIFY(!items.contains("Vocabulary"));
        QCOMPARE(items.last(), QString("Quit"));
        QVERIFY(items.contains("Setting…"));
        QVERIFY(items.contains("Check for Updates…"));

        m_shortcuts->shortcuts.insert("fix", "⌥S");
        m_delegate->rebuildMenu();
        QCOMPARE(describe(menu()).first(), QString("(Fix current line: ⌥S)"));
        QCOMPARE(m_platform->fakeStatusItems().created.size(), 1); // one tray item, a new menu each time
    }
};

QTEST_MAIN(TestStatusMenu)
#include "tst_statusmenu.moc"
