#include "QtClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>

// Xlib last: its macros clash with Qt's headers.
#include "X11Connection.h"
#include "Logging.h"
#include <X11/Xatom.h>
#include <X11/Xlibint.h> // the connection's resource id mask

namespace {
}

QtClipboardService::QtClipboardService(std::shared_ptr<X11Connection> connection, QObject* parent)
    : ClipboardService(parent)
    , m_connection(std::move(connection))
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++m_changes;
        emit changed();
    });
}

QtClipboardService::~QtClipboardService() = default;

QString QtClipboardService::text() { return QGuiApplication::clipboard()->text(QClipboard::Clipboard); }

void QtClipboardService::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text, QClipboard::Clipboard);
}

ClipboardSnapshot QtClipboardService::snapshot()
{
    const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard));
    qCDebug(lcClipboard) << "snapshot of" << snapshot.formats().size() << "formats" << (snapshot.wasSecret() ? "(secret, not kept)" : "");
    if (snapshot.wasTooLarge())
        qCInfo(lcClipboard) << "clipboard content over" << ClipboardSnapshot::maxBytes << "bytes: not kept";
    return snapshot;
}

void QtClipboardService::restore(const ClipboardSnapshot& snapshot)
{
    // Nothing kept: no owner at all, as an empty clipboard is (not us offering nothing).
    if (snapshot.isEmpty())
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    else
        QGuiApplication::clipboard()->setMimeData(snapshot.toMimeData(), QClipboard::Clipboard);
}

QString QtClipboardService::selectionText()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return {};
    return clipboard->text(QClipboard::Selection);
}

bool QtClipboardService::selectionOwnedByClientOf(quint64 window)
{
    if (!m_connection || !m_connection->isOpen() || !window)
        return false;
    Display* display = m_connection->display();
    const Window owner = XGetSelectionOwner(display, XA_PRIMARY);
    if (owner == None)
        return false;
    // Every resource id a client creates carries that client's base in the bits outside the mask.
    const unsigned long mask = reinterpret_cast<struct _XDisplay*>(display)->resource_mask;
    return (owner & ~mask) == (window & ~mask);
}
