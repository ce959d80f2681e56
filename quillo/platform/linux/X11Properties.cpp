#include "X11Properties.h"

#include <QFile>
#include <QSysInfo>

// Xlib last: its macros clash with Qt's headers.
#include "X11ErrorTrap.h"
#include <X11/Xatom.h>
#include <X11/Xlibint.h> // the connection's resource id mask

namespace {

constexpr long kMaxPropertyLongs = 1 << 20; // 4 MiB: more than any title or client list

// One property read, freed with the object; `ok` only when the server answered with data.
struct PropertyReply {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned char* data = nullptr;
    bool ok = false;

    PropertyReply(Display* display, unsigned long window, unsigned long property, unsigned long requested)
    {
        unsigned long remaining = 0;
        X11ErrorTrap trap(display);
        ok = XGetWindowProperty(display, window, property, 0, kMaxPropertyLongs, False, requested, &type, &format,
                 &count, &remaining, &data)
                == Success
            && data;
    }
    ~PropertyReply()
    {
        if (data)
            XFree(data);
    }
    PropertyReply(const PropertyReply&) = delete;
    PropertyReply& operator=(const PropertyReply&) = delete;
};

} // namespace

namespace X11Properties {

QList<unsigned long> cardinals(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type)
{
    const PropertyReply reply(display, window, property, type);
    QList<unsigned long> result;
    // Xlib hands 32-bit items over as longs, whatever the width of long.
    if (reply.ok && reply.format == 32 && reply.type == type) {
        const auto* items = reinterpret_cast<const unsigned long*>(reply.data);
        result.reserve(qsizetype(reply.count));
        for (unsigned long i = 0; i < reply.count; ++i)
            result << items[i];
    }
    return result;
}

QByteArray bytes(_XDisplay* display, unsigned long window, unsigned long property, unsigned long type)
{
    const PropertyReply reply(display, window, property, type);
    if (!reply.ok || reply.format != 8 || (type != AnyPropertyType && reply.type != type))
        return {};
    return QByteArray(reinterpret_cast<const char*>(reply.data), qsizetype(reply.count));
}

bool sameClient(_XDisplay* display, unsigned long id, unsigned long other)
{
    // Every resource id a client creates carries that client's base in the bits outside the mask.
    const unsigned long mask = display->resource_mask;
    return (id & ~mask) == (other & ~mask);
}

qint64 clientPid(_XDisplay* display, unsigned long window)
{
    const auto localPid = [display](unsigned long managed) -> qint64 {
        const QList<unsigned long> pids = cardinals(display, managed, XInternAtom(display, "_NET_WM_PID", False),
            XA_CARDINAL);
        if (pids.isEmpty())
            return 0;
        // A pid counts only on this machine.
        const QByteArray host = bytes(display, managed, XA_WM_CLIENT_MACHINE, XA_STRING);
        return host.isEmpty() || host == QSysInfo::machineHostName().toLatin1() ? qint64(pids.first()) : 0;
    };
    if (const qint64 pid = localPid(window))
        return pid;
    const Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    for (const unsigned long managed : cardinals(display, DefaultRootWindow(display), clientList, XA_WINDOW)) {
        if (sameClient(display, managed, window)) {
            if (const qint64 pid = localPid(managed))
                return pid;
        }
    }
    return 0;
}

bool isRunning(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    // "pid (name) state ...": the name may hold anything, the state follows its last parenthesis.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0 || close + 2 >= line.size())
        return false;
    const char state = line.at(close + 2);
    return state != 'T' && state != 't' && state != 'Z' && state != 'X';
}

} // namespace X11Properties
