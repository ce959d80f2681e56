#pragma once

// Reading what the window manager tells of windows (frame extents, the work area) straight from the
// X server, as CARDINAL[] properties.
#include <QByteArray>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>

// A window's CARDINAL[] property (at most four values); empty when it has none.
inline QList<quint32> cardinals(xcb_connection_t* connection, xcb_window_t window, const QByteArray& name)
{
    QList<quint32> values;
    if (!connection || xcb_connection_has_error(connection))
        return values;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return values;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, 4), nullptr);
    if (reply) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
        values = QList<quint32>(data, data + xcb_get_property_value_length(reply) / 4);
    }
    free(atom);
    free(reply);
    return values;
}

inline xcb_window_t rootOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}
