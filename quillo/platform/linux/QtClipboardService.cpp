#include "QtClipboardService.h"

#include <QAbstractNativeEventFilter>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QMimeData>
#include <QPointer>
#include <QScopedValueRollback>
#include <QTimer>

#include <xcb/xcb.h>

// Xlib last: its macros clash with Qt's headers.
#include "Timings.h"
#include "X11ClipboardReader.h"
#include "X11Connection.h"
#include "X11Properties.h"
#include "Logging.h"
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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
        if (m_service && m_service->m_ownReads == 0) { // told later: we are inside Qt's answer to the request
            // Outside a selection request the reader is one of our own windows, pasting in-process.
            const quint64 requestor = m_service->m_inRequest ? m_service->m_requestor : ClipboardService::thisProcess;
            QMetaObject::invokeMethod(
                m_service.data(),
                [service = m_service, requestor] {
                if (service)
                    emit service->offeredTextRead(requestor);
                },
                Qt::QueuedConnection);
        }
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    QPointer<QtClipboardService> m_service;
};

// Sees each selection request on Qt's own connection before Qt answers it: which window asks. Qt
// answers it within the same native event, so the request is over at the next native event or the
// next event Qt delivers to an object (an in-process paste is a key or menu event's work).
class QtClipboardService::RequestWatch final : public QObject, public QAbstractNativeEventFilter {
public:
    explicit RequestWatch(QtClipboardService& service)
        : m_service(service)
    {
        QCoreApplication::instance()->installNativeEventFilter(this);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~RequestWatch() override
    {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t")
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        m_service.m_inRequest = (event->response_type & 0x7f) == XCB_SELECTION_REQUEST;
        if (m_service.m_inRequest)
            m_service.m_requestor = reinterpret_cast<const xcb_selection_request_event_t*>(event)->requestor;
        return false;
    }

protected:
    bool eventFilter(QObject*, QEvent*) override
    {
        m_service.m_inRequest = false;
        return false;
    }

private:
    QtClipboardService& m_service;
};

QtClipboardService::QtClipboardService(std::shared_ptr<X11Connection> connection, QObject* parent)
    : ClipboardService(parent)
    , m_connection(std::move(connection))
    , m_requests(std::make_unique<RequestWatch>(*this))
{
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++m_changes;
        emit changed();
    });
    connect(QGuiApplication::clipboard(), &QClipboard::selectionChanged, this, [this] { ++m_selectionChanges; });
}

QtClipboardService::~QtClipboardService() = default;

namespace {
// The clipboard's owner may be busy with another reader (a clipboard manager reading the same big
// content): while it is alive it is waited for, within the overall bound, rather than the user's
// clipboard emptied. PRIMARY's read keeps its short deadline: a capture asks it in passing.
X11ClipboardReader::Deadlines transferDeadlines(int answerMs, bool waitsForBusyOwner)
{
    const Timings& timings = Timings::current();
    return {answerMs, timings.clipboardTransferStallMs, timings.clipboardTransferBoundMs, waitsForBusyOwner};
}
} // namespace

X11ClipboardReader* QtClipboardService::foreignReader(std::unique_ptr<X11ClipboardReader>& reader,
    const QByteArray& selection)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    const bool ours = selection == "PRIMARY" ? clipboard->ownsSelection() : clipboard->ownsClipboard();
    if (ours || !m_connection || !m_connection->isOpen())
        return nullptr;
    if (!reader)
        reader = std::make_unique<X11ClipboardReader>(selection);
    return reader->isOpen() ? reader.get() : nullptr;
}

void QtClipboardService::readText(std::function<void(const QString& text, ClipboardSnapshot::Loss loss)> done)
{
    // Qt would wait on another owner synchronously (a stopped one froze us for 15 s).
    if (X11ClipboardReader* reader = foreignReader(m_textReader, "CLIPBOARD")) {
        reader->read(
            transferDeadlines(Timings::current().clipboardSnapshotDeadlineMs, true),
            [done](const ClipboardSnapshot& snapshot) {
            done(QString::fromUtf8(snapshot.data(QStringLiteral("text/plain"))), snapshot.loss());
            },
            X11ClipboardReader::Formats::TextOnly);
        return;
    }
    const QScopedValueRollback ownRead(m_ownReads, m_ownReads + 1);
    QString text;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard)) {
        // QMimeData::text() asks for "text/plain;charset=utf-8" first, which GTK renders with CRLF
        // line breaks (that MIME type's convention): they would go back into the user's document.
        // Qt's "text/plain" is the selection protocol's UTF8_STRING (or STRING), the text as it is.
        const QString plain = QStringLiteral("text/plain");
        text = data->hasFormat(plain) ? QString::fromUtf8(data->data(plain)) : data->text();
    }
    QTimer::singleShot(0, this, [text, done] { done(text, ClipboardSnapshot::Loss{}); }); // no loss (Xlib defines None)
}

void QtClipboardService::setText(const QString& text) { offer(text, QClipboard::Clipboard); }

void QtClipboardService::lendText(const QString& text) { offer(text, QClipboard::Clipboard, true); }

void QtClipboardService::setSelectionText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard->supportsSelection())
        return;
    if (text.isEmpty())
        clipboard->clear(QClipboard::Selection);
    else
        offer(text, QClipboard::Selection);
}

void QtClipboardService::offer(const QString& text, int mode, bool lent)
{
    auto* mime = new OfferedText(this);
    mime->setText(text);
    if (lent) {
        // Klipper and CopyQ leave a text so marked out of their history.
        mime->setData(ClipboardSnapshot::passwordHintFormat(), QByteArrayLiteral("secret"));
        mime->setData(ClipboardSnapshot::lentFormat(), QByteArrayLiteral("1"));
    }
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
    // Qt reads another owner's content synchronously, for seconds when the owner hangs: another
    // owner is read over our own connection. Our own content Qt has at hand.
    if (X11ClipboardReader* reader = foreignReader(m_reader, "CLIPBOARD")) {
        reader->read(transferDeadlines(Timings::current().clipboardSnapshotDeadlineMs, true),
            [report, done](const ClipboardSnapshot& snapshot) {
            report(snapshot);
            done(snapshot);
        });
        return;
    }
    QClipboard* clipboard = QGuiApplication::clipboard();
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

void QtClipboardService::readSelectionText(std::function<void(const QString& text)> done)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString text;
    if (clipboard->supportsSelection()) {
        if (X11ClipboardReader* reader = foreignReader(m_selectionReader, "PRIMARY")) {
            // Qt would wait on another owner for seconds: it is read over our own connection.
            reader->read(
                transferDeadlines(Timings::current().primaryReadDeadlineMs, false),
                [done](const ClipboardSnapshot& snapshot) {
                done(QString::fromUtf8(snapshot.data(QStringLiteral("text/plain"))));
                },
                X11ClipboardReader::Formats::TextOnly);
            return;
        }
        if (clipboard->ownsSelection()) {
            const QScopedValueRollback ownRead(m_ownReads, m_ownReads + 1);
            text = clipboard->text(QClipboard::Selection);
        }
    }
    QTimer::singleShot(0, this, [text, done] { done(text); });
}

bool QtClipboardService::selectionOwnedByClientOf(quint64 window)
{
    if (!m_connection || !m_connection->isOpen() || !window)
        return false;
    const Window owner = XGetSelectionOwner(m_connection->display(), XA_PRIMARY);
    return owner != None && X11Properties::sameClient(m_connection->display(), owner, window);
}

bool QtClipboardService::mayBeClientOf(quint64 requestor, quint64 window)
{
    if (!requestor || !m_connection || !m_connection->isOpen())
        return true;
    return X11Properties::sameClient(m_connection->display(), requestor, window);
}
