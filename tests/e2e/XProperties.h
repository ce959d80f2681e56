#pragma once

// Reading what the window manager tells of windows (frame extents, the work area, the actions it
// offers) straight from the X server, as CARDINAL[] and ATOM[] properties.
#include <QByteArray>
#include <QByteArrayList>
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

// The names in a window's ATOM[] property (such as _NET_WM_ALLOWED_ACTIONS); empty when it has none.
inline QByteArrayList atomNames(xcb_connection_t* connection, xcb_window_t window, const QByteArray& name)
{
    QByteArrayList names;
    if (!connection || xcb_connection_has_error(connection))
        return names;
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr);
    if (!atom)
        return names;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, atom->atom, XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            xcb_get_atom_name_reply_t* atomName = xcb_get_atom_name_reply(connection,
                xcb_get_atom_name(connection, atoms[i]), nullptr);
            if (atomName)
                names << QByteArray(xcb_get_atom_name_name(atomName), xcb_get_atom_name_name_length(atomName));
            free(atomName);
        }
    }
    free(atom);
    free(reply);
    return names;
}

inline xcb_window_t rootOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}
