#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// Xlib's display by its tag, so that no X header (and its None/Status/Bool macros) leaks into Qt code.
struct _XDisplay;

// The window property reads and client identity that the X11 parts share. Each read takes its own
// error trap: the window may be gone by the time the server sees the request.
namespace X11Properties {

// The 32-bit items of `property` when it has `type` (Xlib's Window and Atom are unsigned long).
QList<unsigned long> cardinals(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type);
// The 8-bit content of `property` when it has `type` (any type for AnyPropertyType).
QByteArray bytes(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type);
// Whether two resource ids were made by the same client of the connection's server.
bool sameClient(_XDisplay* display, unsigned long id, unsigned long other);
// The process, on this machine, of the client that made `window` (0: not known). The window is
// often a toolkit's hidden one: then its client's managed windows tell the pid.
qint64 clientPid(_XDisplay* display, unsigned long window);
// Whether the process runs: neither stopped nor gone.
bool isRunning(qint64 pid);

} // namespace X11Properties
