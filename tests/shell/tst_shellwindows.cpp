/*
 * Drives the default windows through an app delegate built on a fake platform and an account
 * session. It checks window sizes, closing on Escape, restoring a minimised window, the Quit
 * shortcut in an open tray menu, the pixmap cache after the walk-through is built, and the
 * contrast of the tray image. Each test builds its own platform, session and windows, and init
 * renews the defaults with fast timings before each one. The contrast helper turns two colours
 * into a WCAG ratio, and the tray test applies it pixel by pixel.
 */
#include "AppDelegate.h"
#include "FakeShellActions.h"
#include "StatusMenu.h"
#include "WindowRouter.h"
#include "StatusItem.h"
#include "ReminderPopover.h"
#include "MenuActionsWindow.h"
#include "DefaultWindows.h"
#include "FakePlatform.h"
#include "AccountSession.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "TrayIcon.h"

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmapCache>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

// The windows as this build makes them, and the tray image.
class TestShellWindows : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;

    // WCAG contrast ratio of two opaque colours.
    static double contrast(QColor a, QColor b)
    {
        // Each sRGB channel in 0..1 is linearised, by a straight division below the 0.03928
        // threshold and a 2.4 power curve above it. The channels are then weighted, with green
        // counting most.
        auto luminance = [](QColor c) {
            auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
            return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
        };
        const double la = luminance(a), lb = luminance(b);
        // The lighter luminance always goes on top, so the order of a and b does not matter: black
        // against white gives (1 + 0.05) / (0 + 0.05) = 21, and two equal colours give 1.
        return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
    }

private slots:
    void init()
    {
        Timings::setCurrent(Timings::fast());
        m_defaults.renew();
    }

    void windowsKeepTheirSizeAndCloseOnEscape_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("size");
        // Each size is the default that window opens at.
        QTest::newRow("settings") << "settings" << QSize(520, 440);
        QTest::newRow("vocabulary") << "vocabulary" << QSize(480, 600);
    }

    void windowsKeepTheirSizeAndCloseOnEscape()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, size);
        FakePlatform platform;
        AccountSession session(platform.secrets(), platform.fakeClock(), UserDefaults::standard(),
            QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"));
        DefaultWindows windows(platform, session);
        AppDelegate delegate(platform, {&windows, nullptr});
        const bool settings = kind == QLatin1String("settings");
        settings ? delegate.windows().showSettings() : delegate.windows().showVocabulary();
        QPointer<QWidget> window = settings ? delegate.windows().settingsWindow()
                                            : delegate.windows().vocabularyWindow();
        QVERIFY(window && window->isVisible());
        // Never smaller than its default; the settings grow taller when their General tab needs it.
        QCOMPARE(window->width(), size.width());
        // The width must match exactly, but the height only has to be at least the default because
        // the settings window may grow taller.
        QVERIFY2(window->height() >= size.height(), qPrintable(QString::number(window->height())));
        // expandedTo takes the larger value of each dimension, so equality means neither the width
        // nor the height is below the minimum size hint.
        QVERIFY(window->size().expandedTo(window->minimumSizeHint()) == window->size());

        // The key goes to the focused child when there is one, as a user's keypress would.
        QWidget* target = window->focusWidget() ? window->focusWidget() : window.data();
        QTest::keyClick(target, Qt::Key_Escape);
        // The router's slot must be empty right after the key, while the widget itself may only be
        // hidden or deleted later, which is why a QPointer and a polled check follow.
        QVERIFY(!(settings ? delegate.windows().settingsWindow() : delegate.windows().vocabularyWindow()));
        QTRY_VERIFY(!window || !window->isVisible());
    }

    // Asked for again, a window the user minimised comes back, not just its slot.
    void minimisedWindowIsRestoredWhenAskedForAgain()
    {
        FakePlatform platform;
        AccountSession session(platform.secrets(), platform.fakeClock(), UserDefaults::standard(),
            QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"));
        DefaultWindows windows(platform, session);
        AppDelegate delegate(platform, {&windows, nullptr});
        delegate.windows().showSettings();
        QPointer<QWidget> window = delegate.windows().settingsWindow();
        QVERIFY(window && window->isVisible());
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        delegate.windows().showSettings();
        // The same widget must come back, not a new one, and it leaves the minimised state
        // asynchronously, so the check is polled.
        QCOMPARE(delegate.windows().settingsWindow(), window.data());
        QTRY_VERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
    }

    // Each opening of the walk-through builds its pages anew; what they draw goes with them and
    // never piles up in the application-wide pixmap cache (a small cache drops its oldest entry,
    // the one put there here, as soon as anything piles up).
    void walkThroughLeavesNothingInThePixmapCache()
    {
        FakePlatform platform;
        AccountSession session(platform.secrets(), platform.fakeClock(), UserDefaults::standard(),
            QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"));
        DefaultWindows windows(platform, session);
        FakeShellActions shell;
        // Building and deleting the walk-through once, before the limit is lowered, lets anything
        // drawn a single time per process reach the cache first, so only repeated growth is
        // measured.
        delete windows.createOnboarding(shell); // whatever is drawn once for the whole process
        const int limit = QPixmapCache::cacheLimit();
        // With a 64 KiB limit, the 64 × 64 red pixmap at 4 bytes a pixel takes 16 KiB, which
        // leaves 48 KiB before the oldest entry would have to go.
        QPixmapCache::setCacheLimit(64); // KiB
        QPixmap oldest(64, 64);          // 16 KiB
        oldest.fill(Qt::red);
        const QPixmapCache::Key key = QPixmapCache::insert(oldest);
        for (int i = 0; i < 5; ++i)
            delete windows.createOnboarding(shell);
        QPixmap found;
        const bool kept = QPixmapCache::find(key, &found);
        // The old limit is restored before QVERIFY because a failing QVERIFY returns at once and
        // would leave the small cache in place for later tests.
        QPixmapCache::setCacheLimit(limit);
        QVERIFY(kept);
    }

    // "Quit ⌃Q" in the open menu quits.
    void quitKeyWorksWhileTheMenuIsOpen()
    {
        FakePlatform platform;
        AccountSession session(platform.secrets(), platform.fakeClock(), UserDefaults::standard(),
            QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"));
        DefaultWindows windows(platform, session);
        AppDelegate delegate(platform, {&windows, nullptr});
        delegate.rebuildMenu();
        QMenu* menu = delegate.menu().statusItem()->menu();
        // The Quit action is expected to be the menu's last entry.
        QAction* quit = menu->actions().last();
        QCOMPARE(quit->text(), QString("Quit"));
        QSignalSpy triggered(quit, &QAction::triggered);
        menu->popup(QPoint(10, 10));
        QTRY_VERIFY(menu->isVisible());
        // Control+Q is sent to the open menu itself, so the shortcut has to work while the menu
        // holds the keyboard; exactly one trigger is allowed, and the quitting state is polled
        // because it may be set later.
        QTest::keyClick(menu, Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(triggered.count(), 1);
        QTRY_VERIFY(delegate.isQuitting());
    }

    // The tray image stays legible on a light panel and on a dark one: enough of it stands out at
    // 3:1 or better against the panel.
    void trayIconContrast_data()
    {
        // Two states times four panels make eight rows, two of them light panels and two dark.
        QTest::addColumn<bool>("busy");
        QTest::addColumn<QColor>("panel");
        for (bool busy : {false, true}) {
            const char* state = busy ? "busy" : "idle";
            QTest::addRow("%s on white", state) << busy << QColor(Qt::white);
            QTest::addRow("%s on light grey", state) << busy << QColor(0xe8, 0xe8, 0xe8);
            QTest::addRow("%s on dark grey", state) << busy << QColor(0x30, 0x30, 0x30);
            QTest::addRow("%s on black", state) << busy << QColor(Qt::black);
        }
    }

    void trayIconContrast()
    {
        QFETCH(bool, busy);
        QFETCH(QColor, panel);
        // Each row is rendered at 18 pixels high and at twice that.
        for (int height : {18, 36}) {
            const QImage icon = renderTrayIcon(busy, height);
            QCOMPARE(icon.height(), height);
            // The icon is painted onto an opaque RGB32 image filled with the panel colour, so
            // half-transparent edges are judged as they would appear on the panel.
            QImage shown(icon.size(), QImage::Format_RGB32);
            shown.fill(panel);
            QPainter(&shown).drawImage(0, 0, icon);
            int drawn = 0, standingOut = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    // Pixels below half opacity mostly show the panel, so they are not counted as
                    // drawn.
                    if (icon.pixelColor(x, y).alphaF() < 0.5)
                        continue;
                    ++drawn;
                    if (contrast(shown.pixelColor(x, y), panel) >= 3.0)
                        ++standingOut;
                }
            }
            QVERIFY(drawn > 0);
            // At least a quarter of the drawn pixels must stand out: with 400 drawn, 100 that
            // reach 3:1 pass and 99 fail, and multiplying keeps the check in integers.
            QVERIFY2(standingOut * 4 >= drawn,
                qPrintable(QStringLiteral("%1 px high: %2 of %3 drawn pixels stand out")
                               .arg(height)
                               .arg(standingOut)
                               .arg(drawn)));
        }
    }
};

QTEST_MAIN(TestShellWindows)
#include "tst_shellwindows.moc"
