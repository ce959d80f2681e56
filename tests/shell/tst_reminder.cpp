/*
 * Checks the shell's reminder popover, the voice shortcut's text and keycaps, where the popover is
 * placed, which of our windows take typed text, and how the main window frame is saved, restored
 * and moved back onto the screen. Each test function gets a fresh AppDelegate from init, built on
 * fast timings, renewed temporary defaults and new fake platform, window and shortcut services.
 * The tests drive the delegate's menu, window router and popover, then read back geometry, labels,
 * focus flags and fake state. The delegate is handed the fakes, so cleanup resets it before init
 * replaces them.
 */
#include "AppDelegate.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "FakePlatform.h"
#include "KeyboardButton.h"
#include "OffscreenScreen.h"
#include "OnboardingButton.h"
#include "OwnWidgetWindows.h"
#include "PopoverPlacement.h"
#include "ReminderPopover.h"
#include "ReminderView.h"
#include "SettingsKeys.h"
#include "ShellFakes.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "VoiceShortcutText.h"
#include "WindowFrames.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <QTest>

using Rects = QList<QRect>;

// The reminder at the tray icon, the window builders' saved frame and their missing windows.
class TestReminder : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;
    // Replaced in every init; the delegate, declared after them, is also destroyed before them.
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<FakeWindows> m_windows;
    std::unique_ptr<FakeShortcuts> m_shortcuts;
    std::unique_ptr<AppDelegate> m_delegate;

    // The static_cast gives the tests the fake's iconGeometry and setHostAvailable; it does not
    // check the type.
    FakeStatusItem& trayIcon() { return static_cast<FakeStatusItem&>(*m_delegate->menu().statusItem()); }
    // The whole geometry of the primary screen, not its available area.
    static QRect screenArea() { return QGuiApplication::primaryScreen()->geometry(); }

private slots:
    void init()
    {
        // Set before the delegate is built, so the timers it starts use the fast values; the
        // popover test sets its own timings later.
        Timings::setCurrent(Timings::fast());
        m_defaults.renew();
        m_platform = std::make_unique<FakePlatform>();
        m_windows = std::make_unique<FakeWindows>();
        m_shortcuts = std::make_unique<FakeShortcuts>();
        m_delegate = std::make_unique<AppDelegate>(*m_platform,
            AppDelegate::Services{m_windows.get(), m_shortcuts.get()});
        // The menu is built from which windows can be made, so missingWindowIsNeverUsed calls this
        // again after changing the fake's missing set.
        m_delegate->rebuildMenu();
    }

    void cleanup() { m_delegate.reset(); }

    void formatsTheVoiceShortcut_data()
    {
        QTest::addColumn<QStringList>("symbols");
        QTest::addColumn<QString>("text");
        // Only an empty list or a lone lowercase "fn" gives the hold key; "Fn" is an ordinary key.
        QTest::newRow("empty is the hold key") << QStringList{} << "Right Ctrl";
        QTest::newRow("fn is the hold key") << QStringList{"fn"} << "Right Ctrl";
        QTest::newRow("Fn is a key") << QStringList{"Fn"} << "Fn";
        QTest::newRow("one modifier") << QStringList{"⌥", "J"} << "⌥ + J";
        // Modifiers come out in the order ⌃ ⌥ ⇧ ⌘ whatever order they were stored in, each once;
        // only the last non-modifier key is kept, so {"A", "⌘", "B"} gives "⌘ + B".
        QTest::newRow("display order") << QStringList{"⌘", "⌥", "⌃", "⇧", "Space"} << "⌃ + ⌥ + ⇧ + ⌘ + Space";
        QTest::newRow("repeated modifier once") << QStringList{"⌥", "⌥", "K"} << "⌥ + K";
        QTest::newRow("last key counts") << QStringList{"A", "⌘", "B"} << "⌘ + B";
        // With no key the text still ends in "+ ", and an "fn" next to a key is dropped.
        QTest::newRow("modifiers only") << QStringList{"⌃", "⇧"} << "⌃ + ⇧ + ";
        QTest::newRow("fn with a key") << QStringList{"fn", "J"} << "J";
        QTest::newRow("bare key") << QStringList{"T"} << "T";
    }

    void formatsTheVoiceShortcut()
    {
        QFETCH(QStringList, symbols);
        QFETCH(QString, text);
        QCOMPARE(formatVoiceShortcut(symbols), text);
        // The second argument names the hold key used for an empty list; it is checked on every
        // row.
        QCOMPARE(formatVoiceShortcut({}, "Right Alt"), QString("Right Alt"));
    }

    // What the view shows once it appears, whatever it was made with.
    void viewShowsTheStoredVoiceShortcut_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QStringList>("keycaps");
        QTest::newRow("nothing stored") << QVariant() << QStringList{"Right Ctrl"};
        QTest::newRow("fn") << QVariant(QStringList{"fn"}) << QStringList{"Right Ctrl"};
        QTest::newRow("chord") << QVariant(QStringList{"⌘", "⇧", "K"}) << QStringList{"⇧", "⌘", "K"};
        // As in the formatted text, modifiers with no key leave an empty last keycap.
        QTest::newRow("modifiers only") << QVariant(QStringList{"⌃", "⇧"}) << QStringList{"⌃", "⇧", ""};
        // A list with a non-string, or a value that is no list, falls back to the hold key.
        QTest::newRow("not all strings") << QVariant(QVariantList{"⌥", 3}) << QStringList{"Right Ctrl"};
        QTest::newRow("not an array") << QVariant(7) << QStringList{"Right Ctrl"};
    }

    void viewShowsTheStoredVoiceShortcut()
    {
        QFETCH(QVariant, stored);
        QFETCH(QStringList, keycaps);
        // Left unset on the first row, so that row covers an absent key rather than an empty one.
        if (stored.isValid())
            m_defaults->setValue(SettingsKeys::voiceShortcut, stored);
        ReminderView view("", "", "Right Ctrl");
        QCOMPARE(view.keycapLabels(), QStringList{""}); // one empty keycap until shown
        // Showing the view is what reads the stored shortcut into its keycaps.
        view.show();
        QCOMPARE(view.keycapLabels(), keycaps);
        // A view made on its own has no prompt-picker key to show.
        QCOMPARE(view.promptShortcutText(), QString("None"));
        // Every button and keycap must carry an accessible name; a failure names the control's
        // class.
        for (QWidget* control : view.findChildren<QWidget*>()) {
            if (qobject_cast<QAbstractButton*>(control) || qobject_cast<KeyboardButton*>(control))
                QVERIFY2(!control->accessibleName().isEmpty(), qPrintable(control->metaObject()->className()));
        }
    }

    void placementFollowsTheIcon_data()
    {
        const QRect left(0, 0, 1000, 800), right(1000, 0, 1000, 800);
        QTest::addColumn<QRect>("icon");
        QTest::addColumn<Rects>("screens"); // geometry, available, geometry, available...
        QTest::addColumn<QPoint>("position");
        // A 300 × 300 popover, 4 px from the icon.
        QTest::newRow("top panel: below")
            << QRect(500, 0, 20, 20) << Rects{left, left.adjusted(0, 24, 0, 0)} << QPoint(359, 24);
        // A 300-wide popover is centred on the icon: icon centre x 509 minus 150 gives 359. Above
        // a bottom icon, y is its top 780 minus the 4 px gap minus 300, so 476; below a top icon,
        // y is 24.
        QTest::newRow("bottom panel: above")
            << QRect(500, 780, 20, 20) << Rects{left, left.adjusted(0, 0, 0, -24)} << QPoint(359, 476);
        // Centring gives 839, but the popover must end inside the screen, so x is clamped to 1000
        // − 300 = 700.
        QTest::newRow("right edge: kept inside") << QRect(980, 0, 20, 20) << Rects{left, left} << QPoint(700, 24);
        // Only the screen holding the icon counts: x is clamped to that screen's right edge, 2000
        // − 300 = 1700.
        QTest::newRow("icon's screen, not the first")
            << QRect(1900, 780, 20, 20) << Rects{left, left, right, right} << QPoint(1700, 476);
        // With a null icon rect the popover sits 4 px in from the available area's top-right
        // corner: 1000 − 300 − 4 = 696 and 24 + 4 = 28.
        QTest::newRow("unknown icon: top right")
            << QRect() << Rects{left, left.adjusted(0, 24, 0, 0)} << QPoint(696, 28);
    }

    void placementFollowsTheIcon()
    {
        QFETCH(QRect, icon);
        QFETCH(Rects, screens);
        QFETCH(QPoint, position);
        QList<PopoverPlacement::Screen> areas;
        // Rows list screens in pairs of geometry then available area; a trailing odd rect would be
        // ignored.
        for (int i = 0; i + 1 < screens.size(); i += 2)
            areas << PopoverPlacement::Screen{screens[i], screens[i + 1]};
        QCOMPARE(PopoverPlacement::position(icon, QSize(300, 300), areas), position);
    }

    void popoverOpensAtTheIconAndCloses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << "button";
        QTest::newRow("escape") << "escape";
        QTest::newRow("click in another of our windows") << "click";
        QTest::newRow("click in another application") << "press";
        QTest::newRow("keyboard once it has the focus") << "keyboard";
        QTest::newRow("time") << "time";
    }

    void popoverOpensAtTheIconAndCloses()
    {
        QFETCH(QString, how);
        const QRect screen = screenArea();
        // Escape and time put the icon on a bottom panel, the other rows on a top one.
        const bool bottom = how == "escape" || how == "time"; // both panel sides get a turn
        trayIcon().iconGeometry = bottom ? QRect(screen.center().x(), screen.bottom() - 20, 20, 20)
                                         : QRect(screen.center().x(), screen.top(), 20, 20);
        // Two shortcuts are registered; the reminder must show only the PopupFixer one.
        m_shortcuts->shortcuts.insert("fix", "Alt+S");
        m_shortcuts->shortcuts.insert("PopupFixer", "Ctrl+Alt+K");
        Timings timings = Timings::fast();
        // Only the "time" row closes itself within QTRY's wait; the other rows use a minute, so
        // the timer never closes them mid-test.
        timings.reminderPopoverMs = how == "time" ? 30 : 60000;
        Timings::setCurrent(timings);

        // An active window of our own lets the test check that the popover takes no activation
        // from it.
        QWidget elsewhere;
        elsewhere.setGeometry(screen.left() + 10, screen.center().y(), 100, 40);
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        m_delegate->showReminderPopover();
        QPointer<ReminderPopover> popover = m_delegate->menu().popover();
        QVERIFY(popover && popover->isVisible());
        // It leaves the keyboard where it was and grabs nothing: the user types on, and the
        // desktop's shortcuts stay live.
        QVERIFY(popover->windowType() != Qt::Popup);
        QCOMPARE(QApplication::activePopupWidget(), nullptr);
        QCOMPARE(QApplication::activeWindow(), &elsewhere);
        // Nor does the window manager hand it the keyboard, not even when another window closes.
        QCOMPARE(m_platform->fakeWindows().takesFocus.value(popover->winId(), true), false);
        QCOMPARE(popover->width(), 300);
        QVERIFY(popover->height() >= 300);
        QVERIFY(screen.contains(popover->geometry()));
        const QRect icon = trayIcon().iconGeometry;
        // The popover lies wholly on the far side of the icon from the panel's edge.
        if (bottom)
            QVERIFY(popover->geometry().bottom() < icon.top());
        else
            QVERIFY(popover->geometry().top() > icon.bottom());
        // The prompt picker's key the user has, under its one name; never the current line's.
        QCOMPARE(popover->view()->promptShortcutText(), QString("Ctrl+Alt+K"));
        QStringList captions;
        for (const QLabel* label : popover->view()->findChildren<QLabel*>())
            captions << label->text();
        QVERIFY2(captions.contains("Open prompt picker") && captions.contains("Hold for voice mode")
                && !captions.join('|').contains("Grammar fix"),
            qPrintable(captions.join('|')));
        // Fresh defaults hold no voice shortcut, so the one keycap is the hold key.
        QCOMPARE(popover->view()->keycapLabels(), QStringList{"Right Ctrl"});

        if (how == "button") {
            QTest::mouseClick(popover->view()->closeButton(), Qt::LeftButton);
        } else if (how == "escape") {
            // Escape goes to the focused child if there is one, otherwise to the popover.
            QWidget* target = popover->focusWidget() ? popover->focusWidget() : popover.data();
            QTest::keyClick(target, Qt::Key_Escape);
        } else if (how == "click") {
            // A press at (5, 5) inside the other window.
            QTest::mouseClick(elsewhere.windowHandle(), Qt::LeftButton, {}, QPoint(5, 5));
        } else if (how == "press") {
            // A press on the reminder itself keeps it; one anywhere else, as the desktop reports
            // it, closes it.
            QCursor::setPos(popover->geometry().center());
            // The press is reported at the cursor position set just before it.
            m_platform->fakeWindows().pressPointer();
            QVERIFY(popover->isVisible());
            QCursor::setPos(elsewhere.geometry().center());
            m_platform->fakeWindows().pressPointer();
        } else if (how == "keyboard") {
            // Clicking the title is what lets the window manager give the popover the keyboard;
            // focus then lands on the close button and Space presses it.
            QTest::mouseClick(popover->findChild<QLabel*>("reminderTitle"), Qt::LeftButton); // the user clicks it
            QCOMPARE(m_platform->fakeWindows().takesFocus.value(popover->winId()), true);
            QVERIFY(QTest::qWaitForWindowActive(popover.data()));
            QTRY_COMPARE(popover->focusWidget(), popover->view()->closeButton());
            QTest::keyClick(popover->view()->closeButton(), Qt::Key_Space);
        }
        // Each way of closing may finish after the event that started it, so the check waits.
        QTRY_VERIFY(!popover->isVisible());
        QTRY_COMPARE(m_platform->fakeWindows().pointerWatchCount(), 0); // watched only while shown
        QCOMPARE(m_delegate->menu().popover(), popover); // kept: the close button's toggle shows it again

        // The kept popover toggles open and shut again without being rebuilt.
        m_delegate->menu().togglePopover();
        QVERIFY(popover->isVisible());
        m_delegate->menu().togglePopover();
        QVERIFY(!popover->isVisible());
    }

    // A paste goes into one of our windows only where a control that takes typed text has its
    // keyboard; the reminder never is such a window.
    void ownWindowsTakeTextOnlyInATextControl_data()
    {
        QTest::addColumn<QString>("control"); // what has the window's keyboard
        QTest::addColumn<bool>("noText");
        QTest::newRow("nothing") << "" << true;
        QTest::newRow("a button") << "button" << true;
        QTest::newRow("a field") << "field" << false;
        QTest::newRow("a read-only field") << "read-only field" << true;
        QTest::newRow("a text box") << "text box" << false;
    }
    void ownWindowsTakeTextOnlyInATextControl()
    {
        QFETCH(QString, control);
        QFETCH(bool, noText);
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new QLabel("words", &window));
        QWidget* focused = nullptr;
        if (control == "button")
            focused = new QPushButton("Close", &window);
        else if (control == "text box")
            focused = new QTextEdit(&window);
        else if (!control.isEmpty())
            focused = new QLineEdit(&window);
        // The read-only flag applies only to line edits; the "field" row stays editable.
        if (auto* field = qobject_cast<QLineEdit*>(focused))
            field->setReadOnly(control == "read-only field");
        if (focused)
            layout->addWidget(focused);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Focus is set after the window is exposed, so it lands inside a shown window.
        if (focused)
            focused->setFocus();
        // Queried by native window id, as the desktop would report it.
        const OwnWidgetWindows ours;
        QCOMPARE(ours.takesNoText(window.winId()), noText);
        QVERIFY(!ours.takesNoText(0x7700001)); // another application's window
        QVERIFY(ours.isOwn(window.winId()));
        QVERIFY(!ours.isOwn(0x7700001));
        window.hide(); // closed: nothing typed reaches its field any more
        // A hidden window still counts as ours but takes no text.
        QVERIFY(ours.takesNoText(window.winId()));
        QVERIFY(ours.isOwn(window.winId()));

        m_delegate->showReminderPopover();
        ReminderPopover* popover = m_delegate->menu().popover();
        QVERIFY(popover);
        // Even with a focused control the reminder takes no text.
        popover->view()->closeButton()->setFocus();
        QVERIFY(ours.takesNoText(popover->winId()));
    }

    // The title sits 60 px from the top; a long voice shortcut widens the reminder so that every
    // keycap shows whole.
    void contentShowsWhole_data()
    {
        QTest::addColumn<QStringList>("voiceShortcut");
        QTest::addColumn<bool>("wider");
        QTest::newRow("hold key") << QStringList{"fn"} << false;
        QTest::newRow("five keys") << QStringList{"⌘", "⌥", "⌃", "⇧", "Space"} << true;
    }
    void contentShowsWhole()
    {
        QFETCH(QStringList, voiceShortcut);
        QFETCH(bool, wider);
        // Stored before the popover is made, so it sizes itself for these keycaps.
        m_defaults->setStringArray(SettingsKeys::voiceShortcut, voiceShortcut);
        const QRect screen = screenArea();
        // An icon near the top-right corner, so the popover is pushed in from the right edge.
        trayIcon().iconGeometry = QRect(screen.right() - 40, screen.top(), 20, 20);
        m_delegate->showReminderPopover();
        ReminderPopover* popover = m_delegate->menu().popover();
        QVERIFY(popover && popover->isVisible());
        QCOMPARE(popover->width() > 300, wider);
        QVERIFY(popover->height() >= 300);
        QVERIFY(screen.contains(popover->geometry()));
        const QLabel* title = popover->findChild<QLabel*>("reminderTitle");
        QVERIFY(title);
        // Measured in the popover's own coordinates.
        QCOMPARE(title->mapTo(popover, QPoint(0, 0)).y(), 60);
        const QList<KeyboardButton*> keycaps = popover->findChildren<KeyboardButton*>();
        // "fn" shows one keycap, the hold key; five symbols show five.
        QCOMPARE(keycaps.size(), qMax<qsizetype>(1, voiceShortcut.size()));
        for (const KeyboardButton* keycap : keycaps) {
            const QRect shown(keycap->mapTo(popover, QPoint(0, 0)), keycap->size());
            // A failure prints the keycap's rect as x,y wxh.
            QVERIFY2(popover->rect().contains(shown),
                qPrintable(QStringLiteral("%1,%2 %3x%4")
                               .arg(shown.x())
                               .arg(shown.y())
                               .arg(shown.width())
                               .arg(shown.height())));
            // Each keycap is at least 60 px wide.
            QVERIFY(keycap->width() >= 60);
        }
    }

    void newPopoverReplacesTheOldOneAndNeedsATray()
    {
        m_delegate->showReminderPopover();
        QPointer<ReminderPopover> first = m_delegate->menu().popover();
        m_delegate->showReminderPopover();
        QVERIFY(m_delegate->menu().popover() && m_delegate->menu().popover() != first);
        // The old popover is deleted later, so the guarded pointer is waited on until it clears.
        QTRY_VERIFY(!first);

        m_delegate->menu().popover()->close();
        // With no tray host there is no icon to point at.
        trayIcon().setHostAvailable(false);
        QPointer<ReminderPopover> last = m_delegate->menu().popover();
        m_delegate->showReminderPopover(); // no icon to point at: nothing new
        QCOMPARE(m_delegate->menu().popover(), last);
        QVERIFY(!last->isVisible());
    }

    // The dashboard and onboarding windows share one frame, kept across runs; the onboarding
    // saves it but opens centred on its screen.
    void mainWindowFrameIsSavedAndRestored()
    {
        const QRect screen = screenArea();
        // A frame larger than the 800 × 500 default, so a restored size can be told from it.
        const QRect frame(screen.left() + 30, screen.top() + 40, 820, 520);
        m_delegate->windows().showDashboard();
        QWidget* dashboard = m_delegate->windows().dashboardWindow();
        // With nothing saved the dashboard opens at its minimum size.
        QCOMPARE(dashboard->minimumSize(), QSize(800, 500));
        QCOMPARE(dashboard->size(), QSize(800, 500));
        dashboard->move(frame.topLeft());
        dashboard->resize(frame.size());
        dashboard->close();
        // Closing the dashboard also forgets it.
        QVERIFY(!m_delegate->windows().dashboardWindow());

        m_delegate->windows().showOnboarding();
        QWidget* onboarding = m_delegate->windows().onboardingWindow();
        // Onboarding opens centred whatever frame is saved.
        QCOMPARE(QRect(onboarding->pos(), onboarding->size()).center(), screen.center());
        onboarding->resize(frame.size());
        // Offset by 5 px, so the dashboard's later position shows the onboarding saved last.
        onboarding->move(frame.topLeft() + QPoint(5, 5));
        onboarding->close();
        // Rebuilding the delegate on the same defaults is the next run.
        m_delegate.reset(); // the next run
        m_delegate = std::make_unique<AppDelegate>(*m_platform,
            AppDelegate::Services{m_windows.get(), m_shortcuts.get()});
        m_delegate->windows().showDashboard();
        QCOMPARE(m_delegate->windows().dashboardWindow()->pos(), frame.topLeft() + QPoint(5, 5));
    }

    void unusableSavedFrameIsIgnored_data()
    {
        QTest::addColumn<QString>("stored");
        // Each row is one unusable string stored under the frame key.
        QTest::newRow("off every screen") << "20000 20000 800 500";
        QTest::newRow("garbage") << "left top";
        QTest::newRow("empty size") << "10 10 0 0";
    }

    void unusableSavedFrameIsIgnored()
    {
        QFETCH(QString, stored);
        m_defaults->setString(SettingsKeys::mainWindowFrame, stored);
        m_delegate->windows().showDashboard();
        QWidget* dashboard = m_delegate->windows().dashboardWindow();
        // Any unusable frame falls back to the default size and a place on the screen.
        QCOMPARE(dashboard->size(), QSize(800, 500));
        QVERIFY(dashboard->geometry().intersects(screenArea()));
    }

    // A saved frame that no longer fits (past an edge, larger than the screen) is moved in whole.
    void savedFrameIsMovedIn_data()
    {
        // On a 1280 × 800 screen at the origin the corner plus one is (1280, 800); the first row
        // puts an 800 × 500 frame at (652, 340), 172 px past the right edge, and the second at
        // (380, 420), 120 px past the bottom.
        QTest::addColumn<QPoint>("offset"); // from the screen's bottom-right corner
        QTest::addColumn<QSize>("size");
        QTest::newRow("past the right edge") << QPoint(172 - 800, 40 - 500) << QSize(800, 500);
        QTest::newRow("past the left and bottom edges") << QPoint(-900, 120 - 500) << QSize(800, 500);
        QTest::newRow("larger than the screen") << QPoint(-300, -300) << QSize(5000, 4000);
    }

    void savedFrameIsMovedIn()
    {
        QFETCH(QPoint, offset);
        QFETCH(QSize, size);
        const QRect screen = screenArea();
        // The corner plus one, so each offset counts from just outside the screen.
        const QRect frame(screen.bottomRight() + QPoint(1, 1) + offset, size);
        m_defaults->setString(SettingsKeys::mainWindowFrame,
            QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
        const QRect restored = WindowFrames::saved(SettingsKeys::mainWindowFrame);
        QVERIFY(screen.contains(restored));
        // An oversized frame is cut to the screen, 5000 × 4000 becoming the screen's size, then
        // moved in.
        QCOMPARE(restored.size(), size.boundedTo(screen.size()));
        m_delegate->windows().showDashboard();
        // The frame geometry, decorations included, must fit too.
        QVERIFY(screen.contains(m_delegate->windows().dashboardWindow()->frameGeometry()));
    }

    // A window this build cannot make is neither offered nor dereferenced.
    void missingWindowIsNeverUsed_data()
    {
        using Kind = ShellWindows::Kind;
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("item");
        // The dashboard has no menu item, so its row skips the menu check.
        QTest::newRow("dashboard") << int(Kind::Dashboard) << "";
        QTest::newRow("onboarding") << int(Kind::Onboarding) << "Onboarding";
        QTest::newRow("settings") << int(Kind::Settings) << "Setting…";
        QTest::newRow("prompt editor") << int(Kind::PromptEditor) << "Prompt editor";
        QTest::newRow("vocabulary") << int(Kind::Vocabulary) << "Vocabulary";
    }

    void missingWindowIsNeverUsed()
    {
        using Kind = ShellWindows::Kind;
        QFETCH(int, kind);
        QFETCH(QString, item);
        // Only one kind is missing per row; the menu is rebuilt to reflect it.
        m_windows->missing = {Kind(kind)};
        m_delegate->rebuildMenu();
        QStringList titles;
        for (QAction* action : m_delegate->menu().statusItem()->menu()->actions())
            titles << action->text();
        if (!item.isEmpty())
            QVERIFY(!titles.contains(item));

        // Every window is asked for, including the missing one, which must be skipped without use.
        m_delegate->windows().showDashboard();
        m_delegate->windows().showOnboarding();
        m_delegate->windows().showSettings();
        m_delegate->windows().showPromptEditor();
        m_delegate->windows().showVocabulary();
        const QList<QWidget*> fields = {m_delegate->windows().dashboardWindow(),
            m_delegate->windows().onboardingWindow(), m_delegate->windows().settingsWindow(),
            m_delegate->windows().promptEditorWindow(), m_delegate->windows().vocabularyWindow()};
        // Index i matches the kind only because the list follows the Kind order from Dashboard to
        // Vocabulary.
        for (int i = 0; i < fields.size(); ++i)
            QCOMPARE(fields[i] == nullptr, i == kind);
        m_delegate->promptEditorDidFinish(); // closes and forgets it, or finds nothing
        QVERIFY(!m_delegate->windows().promptEditorWindow());
        // A second call finds no editor and must do nothing.
        m_delegate->promptEditorDidFinish();
    }
};

// A screen larger than the dashboard's frame and its window frame.
QUILLO_TEST_MAIN_WITH_SCREEN(TestReminder, 1280, 800)
#include "tst_reminder.moc"
