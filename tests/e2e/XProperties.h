#pragma once

// Reading what the window manager tells of windows (frame extents, the work area, the actions it
// offers) straight from the X server, as CARDINAL[] and ATOM[] properties.
#include <QByteArray>
#include <QByteArrayList>
#include <QList>

#include <xcb/xcb.h>

#include <cstdlib>

#include <memory>

struct FreeReply {
    void operator()(void* reply) const { free(reply); }
};
using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, FreeReply>;

// A window's property `name` of `type`, at most `length` 32-bit values; null when it cannot be read.
inline PropertyReply property(xcb_connection_t* connection, xcb_window_t window, const QByteArray& name,
    xcb_atom_t type, quint32 length)
{
    if (!connection || xcb_connection_has_error(connection))
        return nullptr;
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(connection,
        xcb_intern_atom(connection, 1, quint16(name.size()), name.constData()), nullptr));
    if (!atom)
        return nullptr;
    return PropertyReply(xcb_get_property_reply(connection,
        xcb_get_property(connection, 0, window, atom->atom, type, 0, length), nullptr));
}

// A window's CARDINAL[] property (at most four values); empty when it has none.
inline QList<quint32> cardinals(xcb_connection_t* connection, xcb_window_t window, const QByteArray& name)
{
    const PropertyReply reply = property(connection, window, name, XCB_ATOM_CARDINAL, 4);
    if (!reply)
        return {};
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return QList<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
}

// The names in a window's ATOM[] property (such as _NET_WM_ALLOWED_ACTIONS); empty when it has none.
inline QByteArrayList atomNames(xcb_connection_t* connection, xcb_window_t window, const QByteArray& name)
{
    QByteArrayList names;
    const PropertyReply reply = property(connection, window, name, XCB_ATOM_ATOM, 64);
    if (!reply)
        return names;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < xcb_get_property_value_length(reply.get()) / 4; ++i) {
        const std::unique_ptr<xcb_get_atom_name_reply_t, FreeReply> atomName(
            xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atoms[i]), nullptr));
        if (atomName)
            names << QByteArray(xcb_get_atom_name_name(atomName.get()), xcb_get_atom_name_name_length(atomName.get()));
    }
    return names;
}

inline xcb_window_t rootOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
}
