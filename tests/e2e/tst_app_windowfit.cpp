// The built application's windows on a small screen under the real window manager (run at
// QT_SCALE_FACTOR=1.5 and at 1x, on a 1280 x 800 screen): each opens whole on the work area, its frame
// included, the first time and again when the user closes it and opens it anew. The profile holds
// long lists (300 vocabulary words, 60 prompts) as the application stores them. Read from the X
// server, in device pixels. Run inside tests/e2e/session.sh.
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "SettingsKeys.h"
#include "UserDefaults.h"
#include "UserPromptsManager.h"
#include "VocabularyManager.h"
#include "XProperties.h"

namespace {

xcb_connection_t* connection()
{
    static xcb_connection_t* const opened = xcb_connect(nullptr, nullptr);
    return opened;
}

QList<quint32> cardinals(quint64 window, const QByteArray& name)
{
    return cardinals(connection(), xcb_window_t(window), name);
}

quint64 rootWindow() { return rootOf(connection()); }

// The work area the window manager leaves free of panels.
QRect workArea()
{
    const QList<quint32> w = cardinals(rootWindow(), "_NET_WORKAREA");
    return w.size() == 4 ? QRect(int(w[0]), int(w[1]), int(w[2]), int(w[3])) : QRect();
}

QString text(const QRect& r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

enum class Open { TrayItem, SecondStart };

} // namespace

class TestAppWindowFit : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;

    // The client area of a shown window of ours with the frame the window manager put around it;
    // nothing until it is framed.
    std::optional<QRect> frameOf(quint64 window)
    {
        const QList<quint32> e = cardinals(window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
        if (e.size() != 4)
            return std::nullopt;
        for (const ShownWindow& shown : m_app.windows()) {
            if (shown.id == window)
                return shown.rect.marginsAdded(QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])));
        }
        return std::nullopt;
    }

    // The active window once it is one of ours, not one shown `before`.
    quint64 activeWindowOfOurs(const QList<ShownWindow>& before = {})
    {
        quint64 found = 0;
        (void)QTest::qWaitFor(
            [&] {
            const quint64 active = m_platform->windows->activeWindowId();
            const auto isActive = [&](const ShownWindow& w) { return w.id == active; };
            const QList<ShownWindow> shown = m_app.windows();
            if (std::any_of(shown.begin(), shown.end(), isActive)
                && std::none_of(before.begin(), before.end(), isActive))
                found = active;
            return found != 0;
            },
            10000);
        return found;
    }

    // The window the user opens: a tray menu item counted up from the menu's end, or a second
    // start of the application.
    quint64 open(Open how, int upsFromTheEnd, bool first)
    {
        // The dashboard opens by itself at launch.
        if (how == Open::SecondStart && first)
            return activeWindowOfOurs();
        if (how == Open::SecondStart) {
            const QList<ShownWindow> before = m_app.windows();
            if (!run(appUnderTest(), {}))
                return 0;
            return activeWindowOfOurs(before);
        }
        const QList<ShownWindow> before = m_app.windows();
        return chooseInTrayMenu(m_app, upsFromTheEnd) ? activeWindowOfOurs(before) : 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(startServicesAndDesktop(m_home, m_standin, m_platform));
        // A profile past its onboarding whose user added 300 words and 36 prompts of their own.
        QVERIFY(writeProfilePastOnboarding(m_home.path(), [](UserDefaults& defaults) {
            VocabularyManager vocabulary(defaults);
            for (int i = 0; i < 300; ++i)
                vocabulary.addWord(QStringLiteral("Word%1").arg(i));
            UserPromptsManager prompts(defaults);
            QList<UserPrompt> list = prompts.userPrompts();
            for (int i = 0; list.size() < 60; ++i)
                list << UserPrompt(QStringLiteral("My prompt %1").arg(i), QStringLiteral("Rewrite it as I like it."),
                    QStringLiteral("star"));
            prompts.setUserPrompts(list);
            prompts.savePrompts();
        }));
        QVERIFY(keys({"Shift_L"})); // xdotool's first key remaps the keyboard: before the start
        QVERIFY2(m_app.start(m_home.path(), m_standin), qPrintable(m_app.tail()));
    }

    void cleanupTestCase() { m_app.stop(); }

    void windowsOpenWholeAndReopenWhole_data()
    {
        QTest::addColumn<Open>("how");
        QTest::addColumn<int>("upsFromTheEnd"); // Quit, Check for Updates…, three pages, Onboarding, …
        QTest::newRow("dashboard") << Open::SecondStart << 0;
        QTest::newRow("settings") << Open::TrayItem << 9;
        QTest::newRow("prompt editor, 60 prompts") << Open::TrayItem << 8;
        QTest::newRow("vocabulary, 300 words") << Open::TrayItem << 7;
    }

    void windowsOpenWholeAndReopenWhole()
    {
        QFETCH(Open, how);
        QFETCH(int, upsFromTheEnd);
        const QRect area = workArea();
        QVERIFY(!area.isEmpty());
        const qreal scale = QGuiApplication::primaryScreen()->devicePixelRatio();
        std::optional<QRect> firstFrame;
        for (int time = 1; time <= 3; ++time) {
            const quint64 window = open(how, upsFromTheEnd, time == 1);
            QVERIFY2(window, qPrintable(QStringLiteral("no window at opening %1").arg(time) + m_app.tail()));
            // Where the window manager and the application leave it: the frame held still a while.
            std::optional<QRect> frame;
            const std::optional<QPoint> corner = waitForSteadyPlace(
                [&]() -> std::optional<QPoint> {
                    frame = frameOf(window);
                    return frame ? std::optional(frame->topLeft()) : std::nullopt;
                },
                10000, 300);
            QVERIFY2(corner, "the window manager never framed the window, or it kept moving");
            const QList<quint32> e = cardinals(window, "_NET_FRAME_EXTENTS");
            qInfo("opening %d: frame %s, work area %s", time, qPrintable(text(*frame)), qPrintable(text(area)));
            screenshot(QStringLiteral("%1-%2").arg(QString::fromLatin1(QTest::currentDataTag())).arg(time));
            // The bottom border may pass the area by the rounding of a scaled frame margin.
            QVERIFY2(area.contains(frame->adjusted(0, 0, 0, -qCeil(scale))),
                qPrintable(QStringLiteral("opening %1: frame %2 outside the work area %3")
                               .arg(time)
                               .arg(text(*frame), text(area))));
            // Centred, as it opens, give or take its frame (for a moment the window manager has it
            // at the screen's corner, which is no place to keep it).
            const QPoint off = frame->center() - area.center();
            QVERIFY2(qAbs(off.x()) <= int(e.value(2) + e.value(3)) && qAbs(off.y()) <= int(e.value(2) + e.value(3)),
                qPrintable(QStringLiteral("opening %1: frame %2 not centred on the work area %3")
                               .arg(time)
                               .arg(text(*frame), text(area))));
            // The dashboard keeps its place across openings: it opens where it was closed, to the
            // device pixel, and does not creep with each opening.
            if (how == Open::SecondStart && firstFrame)
                QVERIFY2(frame->topLeft() == firstFrame->topLeft(),
                    qPrintable(QStringLiteral("opening %1: frame %2, first %3")
                                   .arg(time)
                                   .arg(text(*frame), text(*firstFrame))));
            if (!firstFrame)
                firstFrame = frame;
            // Closed as a user closes it.
            QVERIFY(activate(window));
            QVERIFY(keys({"alt+F4"}));
            QVERIFY2(m_app.waitUntilGone(window), "the window stayed open");
        }
    }
};

QTEST_MAIN(TestAppWindowFit)
#include "tst_app_windowfit.moc"
