#include "X11ClipboardReader.h"

#include "Logging.h"

#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTimer>

// Xlib last: its macros clash with Qt's headers.
#include "X11Connection.h"
#include "X11ErrorTrap.h"
#include "X11Properties.h"

#include <climits>

namespace {

const QString kPlainText = QStringLiteral("text/plain");

// The bytes of a property as the owner meant them: Xlib hands 32-bit items over as longs.
QByteArray propertyBytes(int format, unsigned long items, const unsigned char* data)
{
    if (!data || items == 0)
        return {};
    if (format == 32) {
        QByteArray bytes;
        bytes.reserve(int(items * 4));
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        for (unsigned long i = 0; i < items; ++i) {
            const quint32 item = quint32(longs[i]);
            bytes.append(reinterpret_cast<const char*>(&item), 4);
        }
        return bytes;
    }
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(items) * (format / 8));
}
} // namespace

struct X11ClipboardReader::Read {
    std::function<void(const ClipboardSnapshot&)> done;
    Deadlines deadlines{};
    QElapsedTimer clock;
    QTimer* watchdog = nullptr; // the deadline of the part awaited now
    bool answered = false;      // the owner answered once: it is alive, only slow from then on
    bool busySaid = false;      // the owner's late first answer was logged as awaited
    Window owner = None;
    Window window = None;
    bool textOnly = false;
    QStringList offered;            // formats by their MIME names, as a Qt owner names them
    QHash<QString, QString> target; // the X target each format is asked as, when it differs
    QStringList toRead;
    QHash<QString, QByteArray> data;
    QString current; // the format being read; empty while asking for the targets
    bool incremental = false;
    QByteArray incoming;
    qsizetype total = 0;
};

X11ClipboardReader::X11ClipboardReader(const QByteArray& selection, QObject* parent)
    : QObject(parent)
    , m_selection(selection)
    , m_x11(std::make_unique<X11Connection>(QByteArray(), [this](XEvent& event) { handle(event); }))
{
}

X11ClipboardReader::~X11ClipboardReader()
{
    if (!m_x11->isOpen())
        return;
    for (const auto& [window, read] : m_reads)
        XDestroyWindow(m_x11->display(), window);
}

bool X11ClipboardReader::isOpen() const { return m_x11->isOpen(); }

unsigned long X11ClipboardReader::atom(const char* name) { return XInternAtom(m_x11->display(), name, False); }

X11ClipboardReader::Read* X11ClipboardReader::readOn(unsigned long window) const
{
    const auto found = m_reads.find(window);
    return found == m_reads.end() ? nullptr : found->second.get();
}

void X11ClipboardReader::read(const Deadlines& deadlines, std::function<void(const ClipboardSnapshot&)> done,
    Formats formats)
{
    Display* display = m_x11->display();
    const Window owner = display ? XGetSelectionOwner(display, atom(m_selection.constData())) : None;
    if (owner == None) {
        QTimer::singleShot(0, this, [done] { done(ClipboardSnapshot()); });
        return;
    }
    auto read = std::make_unique<Read>();
    read->done = std::move(done);
    read->deadlines = deadlines;
    read->clock.start();
    read->owner = owner;
    read->textOnly = formats == Formats::TextOnly;
    // A window of its own for each read: answers meant for another read, or a late one meant for
    // an earlier read, cannot mix in.
    const Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0, 0, 0);
    read->window = window;
    XSelectInput(display, window, PropertyChangeMask);
    read->watchdog = new QTimer(this);
    read->watchdog->setSingleShot(true);
    connect(read->watchdog, &QTimer::timeout, this, [this, window] {
        if (Read* timed = readOn(window))
            timedOut(*timed);
    });
    Read& started = *read;
    m_reads.emplace(window, std::move(read));
    convert(started, QStringLiteral("TARGETS"));
    started.watchdog->start(qMin(deadlines.answerMs, deadlines.boundMs));
}

void X11ClipboardReader::progressed(Read& read)
{
    if (!read.answered && read.busySaid)
        qCInfo(lcClipboard).noquote() << "the owner of" << m_selection << "answered after" << read.clock.elapsed()
                                      << "ms";
    read.answered = true;
    const qint64 left = read.deadlines.boundMs - read.clock.elapsed();
    read.watchdog->start(int(qBound(qint64(0), qMin(qint64(read.deadlines.stallMs), left), qint64(INT_MAX))));
}

void X11ClipboardReader::timedOut(Read& read)
{
    const qint64 left = read.deadlines.boundMs - read.clock.elapsed();
    if (!read.answered && read.deadlines.waitsForBusyOwner && left > 0
        && X11Properties::isRunning(X11Properties::clientPid(m_x11->display(), read.owner))) {
        // Alive, only busy (another reader takes its time): waited for, within the bound.
        if (!read.busySaid)
            qCInfo(lcClipboard).noquote() << "the owner of" << m_selection << "is alive but has not answered yet:"
                                          << "waiting for it";
        read.busySaid = true;
        read.watchdog->start(int(qMin(qint64(read.deadlines.answerMs), left)));
        return;
    }
    ClipboardSnapshot::Loss loss = ClipboardSnapshot::Loss::NotAnswering;
    if (read.clock.elapsed() >= read.deadlines.boundMs && read.answered)
        loss = ClipboardSnapshot::Loss::TooSlow;
    else if (read.answered)
        loss = ClipboardSnapshot::Loss::Stalled;
    qCInfo(lcClipboard).noquote() << "the owner of" << m_selection << "did not hand its content over:"
                                  << (loss == ClipboardSnapshot::Loss::NotAnswering     ? "no answer"
                                             : loss == ClipboardSnapshot::Loss::Stalled ? "it stopped"
                                                                                        : "too slow")
                                  << "after" << read.clock.elapsed() << "ms," << read.total + read.incoming.size()
                                  << "bytes";
    finish(read, ClipboardSnapshot::lost(loss));
}

void X11ClipboardReader::convert(Read& read, const QString& target)
{
    Display* display = m_x11->display();
    XConvertSelection(display, atom(m_selection.constData()), atom(target.toLatin1().constData()),
        atom("QUILLO_CLIPBOARD_READ"), read.window, CurrentTime);
    XFlush(display);
    m_x11->drainSoon();
}

void X11ClipboardReader::handle(XEvent& event)
{
    if (event.type == SelectionNotify) {
        if (Read* read = readOn(event.xselection.requestor)) {
            progressed(*read);
            converted(*read, event.xselection.property);
        }
    } else if (event.type == PropertyNotify && event.xproperty.state == PropertyNewValue
        && event.xproperty.atom == atom("QUILLO_CLIPBOARD_READ")) {
        Read* read = readOn(event.xproperty.window);
        if (read && read->incremental) {
            progressed(*read);
            chunkArrived(*read);
        }
    }
}

void X11ClipboardReader::converted(Read& read, unsigned long property)
{
    if (property == None) { // the owner refused this target
        if (read.current.isEmpty())
            finish(read, ClipboardSnapshot());
        else
            nextFormat(read);
        return;
    }
    Display* display = m_x11->display();
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const long maxLongs = long(ClipboardSnapshot::maxBytes / 4) + 1;
    // Deleting the property tells an incremental owner to send the first chunk.
    XGetWindowProperty(display, read.window, property, 0, maxLongs, True, AnyPropertyType, &type, &format, &items,
        &after, &data);
    const QByteArray bytes = propertyBytes(format, items, data);
    const Atom incr = atom("INCR");
    if (data)
        XFree(data);
    if (type == incr) {
        // Its value is the owner's estimate of the whole size, at least: refused at once when over the cap.
        const qint64 announced = bytes.size() >= 4 ? qint64(*reinterpret_cast<const quint32*>(bytes.constData())) : 0;
        if (read.total + announced > ClipboardSnapshot::maxBytes) {
            finish(read, ClipboardSnapshot::tooLarge());
            return;
        }
        read.incremental = true;
        read.incoming.clear();
        read.incoming.reserve(qsizetype(announced));
        XFlush(display);
        return;
    }
    if (after > 0) {
        finish(read, ClipboardSnapshot::tooLarge());
        return;
    }
    if (read.current.isEmpty()) {
        targetsArrived(read, bytes);
        return;
    }
    formatRead(read, bytes);
}

void X11ClipboardReader::targetsArrived(Read& read, const QByteArray& bytes)
{
    QList<Atom> atoms;
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4)
        atoms << *reinterpret_cast<const quint32*>(bytes.constData() + i);
    QStringList names;
    if (!atoms.isEmpty()) {
        Display* display = m_x11->display();
        std::vector<char*> raw(atoms.size(), nullptr);
        X11ErrorTrap trap(display); // an owner may list atoms that do not exist
        if (XGetAtomNames(display, atoms.data(), int(atoms.size()), raw.data())) {
            for (char* name : raw)
                names << QString::fromLatin1(name);
        }
        for (char* name : raw) {
            if (name)
                XFree(name);
        }
    }
    read.offered = names;
    // The text encodings of the selection protocol are what Qt calls text/plain.
    const bool utf8 = names.contains(QStringLiteral("UTF8_STRING"));
    if (utf8 || names.contains(QStringLiteral("STRING"))) {
        if (!read.offered.contains(kPlainText))
            read.offered << kPlainText;
        read.target.insert(kPlainText, utf8 ? QStringLiteral("UTF8_STRING") : QStringLiteral("STRING"));
    }
    read.toRead = ClipboardSnapshot::formatsToKeep(read.offered);
    if (read.textOnly)
        read.toRead = read.offered.contains(kPlainText) ? QStringList{kPlainText} : QStringList{};
    if (read.offered.contains(ClipboardSnapshot::passwordHintFormat()))
        read.toRead.prepend(ClipboardSnapshot::passwordHintFormat()); // before anything secret is read
    nextFormat(read);
}

void X11ClipboardReader::formatRead(Read& read, QByteArray bytes)
{
    read.incremental = false;
    if (read.target.value(read.current) == QLatin1String("STRING"))
        bytes = QString::fromLatin1(bytes).toUtf8();
    read.total += bytes.size();
    if (read.total > ClipboardSnapshot::maxBytes) {
        finish(read, ClipboardSnapshot::tooLarge());
        return;
    }
    read.data.insert(read.current, bytes);
    if (read.current == ClipboardSnapshot::passwordHintFormat() && ClipboardSnapshot::isSecret(read.offered, bytes)) {
        finish(read, snapshotOf(read));
        return;
    }
    nextFormat(read);
}

void X11ClipboardReader::chunkArrived(Read& read)
{
    Display* display = m_x11->display();
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, read.window, atom("QUILLO_CLIPBOARD_READ"), 0,
        long(ClipboardSnapshot::maxBytes / 4) + 1, True, AnyPropertyType, &type, &format, &items, &after, &data);
    const QByteArray chunk = propertyBytes(format, items, data);
    if (data)
        XFree(data);
    XFlush(display); // the deletion asks for the next chunk
    if (chunk.isEmpty()) {
        formatRead(read, read.incoming);
        return;
    }
    read.incoming += chunk;
    if (read.total + read.incoming.size() > ClipboardSnapshot::maxBytes)
        finish(read, ClipboardSnapshot::tooLarge());
}

void X11ClipboardReader::nextFormat(Read& read)
{
    if (read.toRead.isEmpty()) {
        finish(read, snapshotOf(read));
        return;
    }
    read.current = read.toRead.takeFirst();
    convert(read, read.target.value(read.current, read.current));
}

ClipboardSnapshot X11ClipboardReader::snapshotOf(const Read& read)
{
    return ClipboardSnapshot::capture(read.offered, [&read](const QString& format) { return read.data.value(format); });
}

void X11ClipboardReader::finish(Read& read, const ClipboardSnapshot& snapshot)
{
    const auto found = m_reads.find(read.window);
    if (found == m_reads.end())
        return;
    const std::unique_ptr<Read> ended = std::move(found->second);
    m_reads.erase(found);
    ended->watchdog->stop();
    ended->watchdog->deleteLater(); // finish() may run inside its timeout
    XDestroyWindow(m_x11->display(), ended->window);
    XFlush(m_x11->display());
    ended->done(snapshot);
}
