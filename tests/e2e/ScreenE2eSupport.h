#pragma once

// What the private desktop's screen shows: the windows of a process found on the X server, where
// the keyboard is, and pictures of the screen waited on until they hold still.
#include "DesktopE2eSupport.h"
#include "XProperties.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <optional>

// The test's own connection to the X server (xcb: no process-wide error handler to disturb, a
// window that vanishes meanwhile is just an error reply).
inline xcb_connection_t* xServer()
{
    static xcb_connection_t* const connection = xcb_connect(nullptr, nullptr);
    return connection;
}

struct ShownWindow {
    quint64 id = 0;
    QRect rect; // in root coordinates
};

// The mapped windows of a process, found by their _NET_WM_PID, with their places on the screen:
// one pipelined walk of the window tree.
inline QList<ShownWindow> shownWindows(qint64 pid)
{
    xcb_connection_t* const connection = xServer();
    QList<ShownWindow> found;
    if (!connection || xcb_connection_has_error(connection))
        return found;
    static const xcb_atom_t pidAtom = [connection] {
        const char name[] = "_NET_WM_PID";
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection,
            xcb_intern_atom(connection, 0, sizeof name - 1, name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(reply);
        return atom;
    }();
    const xcb_window_t root = rootOf(connection);
    QList<xcb_window_t> level{root};
    for (int depth = 0; depth < 5 && !level.isEmpty(); ++depth) {
        QList<xcb_query_tree_cookie_t> trees;
        for (const xcb_window_t window : level)
            trees << xcb_query_tree(connection, window);
        QList<xcb_window_t> children;
        for (const xcb_query_tree_cookie_t cookie : trees) {
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, cookie, nullptr);
            if (!tree)
                continue;
            const xcb_window_t* ids = xcb_query_tree_children(tree);
            children.append(QList<xcb_window_t>(ids, ids + xcb_query_tree_children_length(tree)));
            free(tree);
        }
        QList<xcb_get_window_attributes_cookie_t> attributes;
        QList<xcb_get_property_cookie_t> pids;
        QList<xcb_get_geometry_cookie_t> geometries;
        QList<xcb_translate_coordinates_cookie_t> places;
        for (const xcb_window_t window : children) {
            attributes << xcb_get_window_attributes(connection, window);
            pids << xcb_get_property(connection, 0, window, pidAtom, XCB_ATOM_CARDINAL, 0, 1);
            geometries << xcb_get_geometry(connection, window);
            places << xcb_translate_coordinates(connection, window, root, 0, 0);
        }
        level.clear();
        for (qsizetype i = 0; i < children.size(); ++i) {
            xcb_get_window_attributes_reply_t* attribute = xcb_get_window_attributes_reply(connection, attributes[i],
                nullptr);
            xcb_get_property_reply_t* property = xcb_get_property_reply(connection, pids[i], nullptr);
            xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometries[i], nullptr);
            xcb_translate_coordinates_reply_t* place = xcb_translate_coordinates_reply(connection, places[i], nullptr);
            if (attribute && attribute->map_state == XCB_MAP_STATE_VIEWABLE) {
                level << children[i]; // an unmapped window hides its whole subtree
                const bool ours = property && xcb_get_property_value_length(property) == 4
                    && *static_cast<const quint32*>(xcb_get_property_value(property)) == quint32(pid);
                if (ours && geometry && place)
                    found.append({children[i], QRect(place->dst_x, place->dst_y, geometry->width, geometry->height)});
            }
            free(attribute);
            free(property);
            free(geometry);
            free(place);
        }
    }
    return found;
}

// The X keyboard focus is on a shown window of process `pid` (an embedded one included).
inline bool keyboardInProcess(qint64 pid)
{
    const std::optional<QByteArray> focus = outputOf("xdotool", {"getwindowfocus", "-f"});
    const quint64 id = focus ? focus->trimmed().toULongLong() : 0;
    const QList<ShownWindow> shown = shownWindows(pid);
    return id != 0 && std::any_of(shown.begin(), shown.end(), [&](const ShownWindow& w) { return w.id == id; });
}

// The first shown window whose title is exactly `title`, of any process.
inline quint64 shownWindowTitled(const QString& title)
{
    const std::optional<QByteArray> found = outputOf("xdotool",
        {"search", "--onlyvisible", "--name", '^' + QRegularExpression::escape(title) + '$'});
    return found ? found->split('\n').value(0).trimmed().toULongLong() : 0;
}

inline QRect screenRect() { return QGuiApplication::primaryScreen()->geometry(); }

// A screenshot of the whole desktop, kept only when QUILLO_E2E_SCREENSHOTS names a directory.
inline void screenshot(const QString& name)
{
    const QString directory = qEnvironmentVariable("QUILLO_E2E_SCREENSHOTS");
    if (!directory.isEmpty() && QDir().mkpath(directory))
        run(QStringLiteral("import"), {"-window", "root", QDir(directory).filePath(name + QStringLiteral(".png"))});
}

// The centre of the blue pixels (a copy button) inside `area` of the screen, if any.
inline std::optional<QPoint> blueButtonIn(const QRect& area)
{
    const QImage image =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    qint64 sumX = 0, sumY = 0, count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 180 && c.blue() > c.red() + 100 && c.blue() > c.green() + 40) {
                sumX += x;
                sumY += y;
                ++count;
            }
        }
    }
    if (count < 200)
        return std::nullopt;
    return area.topLeft() + QPoint(int(sumX / count), int(sumY / count));
}

// Where `locate` finds a control once that place has held (within a pixel) for `holdMs` and a few
// looks: a control is clicked where it stays, never where it was first seen. Nothing when it
// never settles (or never shows) within `timeoutMs`.
inline std::optional<QPoint> waitForSteadyPlace(const std::function<std::optional<QPoint>()>& locate, int timeoutMs,
    int holdMs = 500)
{
    std::optional<QPoint> place;
    QElapsedTimer held;
    int looks = 0;
    const bool steady = QTest::qWaitFor(
        [&] {
        const std::optional<QPoint> now = locate();
        if (!now || !place || (*now - *place).manhattanLength() > 1) {
            place = now;
            held.start();
            looks = 0;
            return false;
        }
        return ++looks >= 5 && held.elapsed() >= holdMs;
        },
        timeoutMs);
    return steady ? place : std::nullopt;
}

// Once the picture of `area` (the whole screen by default) has held still for `holdMs` and a few
// looks: a slide or a fade is over and what it brought is painted. False when it keeps changing
// for `timeoutMs`. (A blinking caret only restarts the hold.)
inline bool waitForStillPicture(const QRect& area = {}, int timeoutMs = 5000, int holdMs = 150)
{
    const QRect region = area.isValid() ? area : screenRect();
    QImage last;
    QElapsedTimer held;
    int looks = 0;
    return QTest::qWaitFor(
        [&] {
        const QImage now = QGuiApplication::primaryScreen()
                               ->grabWindow(0, region.x(), region.y(), region.width(), region.height())
                               .toImage();
        if (now.isNull() || now != last) {
            last = now;
            held.start();
            looks = 0;
            return false;
        }
        return ++looks >= 3 && held.elapsed() >= holdMs;
        },
        timeoutMs);
}
