/*
 * Reads the name of the core keyboard's active XKB group over the shared X11 connection; a closed
 * connection, a failed request or an unnamed group yields an empty string.
 */
#include "XkbInputSource.h"

#include "X11Connection.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XKBstr.h>

XkbInputSource::XkbInputSource(std::shared_ptr<X11Connection> connection)
    : m_connection(std::move(connection))
{
}

QString XkbInputSource::currentName()
{
    if (!m_connection || !m_connection->isOpen())
        return {};
    Display* display = m_connection->display();
    XkbStateRec state;
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return {};
    XkbDescPtr keyboard = XkbAllocKeyboard();
    if (!keyboard)
        return {};
    QString name;
    if (XkbGetNames(display, XkbGroupNamesMask, keyboard) == Success && keyboard->names) {
        // The group from XkbGetState indexes the name atoms that XkbGetNames fetched.
        const Atom group = keyboard->names->groups[state.group];
        if (group != None) {
            char* text = XGetAtomName(display, group);
            if (text) {
                name = QString::fromUtf8(text);
                XFree(text);
            }
        }
    }
    // Freed on every path once allocated; True releases the description itself as well as its
    // parts.
    XkbFreeKeyboard(keyboard, 0, True);
    return name;
}
