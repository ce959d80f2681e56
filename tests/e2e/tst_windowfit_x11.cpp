// A window too tall for the screen, shown under the session's real window manager (run at 1x and at
// QT_SCALE_FACTOR=1.5 on a 1280 x 800 screen): it opens whole on the screen, its frame (title bar
// and borders, as the window manager reports them) included. Read from the X server, not from Qt.
// Run inside tests/e2e/session.sh.
#include "WindowFit.h"
#include "XProperties.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <optional>

namespace {

// The window's client area in root coordinates and its frame around it, in device pixels; nothing
// until the window manager has framed it.
std::optional<QRect> frameOnScreen(xcb_connection_t* connection, xcb_window_t window)
{
    const QList<quint32> e = cardinals(connection, window, "_NET_FRAME_EXTENTS"); // left, right, top, bottom
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window),
        nullptr);
    xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(connection,
        xcb_translate_coordinates(connection, window, rootOf(connection), 0, 0), nullptr);
    std::optional<QRect> frame;
    if (e.size() == 4 && geometry && place)
        frame = QRect(place->dst_x, place->dst_y, geometry->width, geometry->height)
                    .marginsAdded(QMargins(int(e[0]), int(e[2]), int(e[1]), int(e[3])));
    free(geometry);
    free(place);
    return frame;
}

} // namespace

class TestWindowFitX11 : public QObject {
    Q_OBJECT

private slots:
    void tallWindowOpensWhole_data()
    {
        QTest::addColumn<int>("overTheArea");
        QTest::newRow("taller than the screen") << 200;
        QTest::newRow("a few pixels too tall") << 5;
    }

    // The window manager frames the window only after it is shown: the fit made at the show must
    // leave room for the title bar all the same.
    void tallWindowOpensWhole()
    {
        QFETCH(int, overTheArea);
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        QVERIFY(connection && !xcb_connection_has_error(connection));
        QWidget window;
        window.setWindowTitle(QStringLiteral("Tall"));
        WindowFit::keepOnScreen(&window);
        QScreen* screen = QGuiApplication::primaryScreen();
        const QRect area = screen->availableGeometry();
        window.resize(400, area.height() + overTheArea);
        window.move(area.center() - window.rect().center());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        // The work area the window manager leaves free of panels, in device pixels.
        const QList<quint32> work = cardinals(connection, rootOf(connection), "_NET_WORKAREA");
        QCOMPARE(work.size(), 4);
        const QRect native{int(work[0]), int(work[1]), int(work[2]), int(work[3])};
        const qreal scale = screen->devicePixelRatio();
        std::optional<QRect> frame;
        const bool inside = QTest::qWaitFor(
            [&] {
            frame = frameOnScreen(connection, xcb_window_t(window.winId()));
            // The bottom border may pass the area by the rounding of a scaled frame margin.
            return frame && native.contains(frame->adjusted(0, 0, 0, -qCeil(scale)));
            },
            5000);
        QVERIFY2(frame, "the window manager never framed the window");
        QVERIFY2(inside,
            qPrintable(QStringLiteral("frame %1,%2 %3x%4 outside the %5,%6 %7x%8 area")
                           .arg(frame->x())
                           .arg(frame->y())
                           .arg(frame->width())
                           .arg(frame->height())
                           .arg(native.x())
                           .arg(native.y())
                           .arg(native.width())
                           .arg(native.height())));
        xcb_disconnect(connection);
    }
};

QTEST_MAIN(TestWindowFitX11)
#include "tst_windowfit_x11.moc"
