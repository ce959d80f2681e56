#include "QtClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

// Xlib last: its macros clash with Qt's headers.
#include "Timings.h"
#include "X11ClipboardReader.h"
#include "X11Connection.h"
#include "Logging.h"
#include <X11/Xatom.h>
#include <X11/Xlibint.h> // the connection's resource id mask

// Text this process offers. Qt renders it for another client's request through retrieveData():
// the one sign that a paste somewhere took it.
class QtClipboardService::OfferedText final : public QMimeData {
public:
    explicit OfferedText(QtClipboardService* service)
        : m_service(service)
    {
    }

protected:
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (m_service && m_service->m_ownReads == 0) // told later: we are inside Qt's answer to the request
            QMetaObject::invokeMethod(m_service.data(), &ClipboardService::offeredTextRead, Qt::QueuedConnection);
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QPointer<QtClipboardService> m_service;
};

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

QString QtClipboardService::text()
{
    const QScopedValueRollback ownRead(m_ownReads, m_ownReads + 1);
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

void QtClipboardService::setText(const QString& text) { offer(text, QClipboard::Clipboard); }

void QtClipboardService::setSelectionText(const QString& text)
{
    if (QGuiApplication::clipboard()->supportsSelection())
        offer(text, QClipboard::Selection);
}

void QtClipboardService::offer(const QString& text, int mode)
{
    auto* mime = new OfferedText(this);
    mime->setText(text);
    QGuiApplication::clipboard()->setMimeData(mime, QClipboard::Mode(mode));
}

void QtClipboardService::snapshot(std::function<void(const ClipboardSnapshot&)> done)
{
    auto report = [](const ClipboardSnapshot& snapshot) {
        qCDebug(lcClipboard) << "snapshot of" << snapshot.formats().size() << "formats"
                             << (snapshot.wasSecret() ? "(secret, not kept)" : "");
        if (snapshot.wasTooLarge())
            qCInfo(lcClipboard) << "clipboard content over" << ClipboardSnapshot::maxBytes << "bytes: not kept";
    };
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Qt reads another owner's content synchronously, for seconds when the owner hangs: another
    // owner is read over our own connection. Our own content Qt has at hand.
    if (!clipboard->ownsClipboard() && m_connection && m_connection->isOpen()) {
        if (!m_reader)
            m_reader = std::make_unique<X11ClipboardReader>();
        if (m_reader->isOpen()) {
            m_reader->read(Timings::current().clipboardSnapshotDeadlineMs,
                [report, done](const ClipboardSnapshot& snapshot) {
                report(snapshot);
                done(snapshot);
            });
            return;
        }
    }
    const QScopedValueRollback ownRead(m_ownReads, m_ownReads + 1);
    const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(clipboard->mimeData(QClipboard::Clipboard));
    report(snapshot);
    QTimer::singleShot(0, this, [snapshot, done] { done(snapshot); });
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
    const QScopedValueRollback ownRead(m_ownReads, m_ownReads + 1);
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
