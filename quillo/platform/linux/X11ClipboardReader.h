#pragma once

#include "ClipboardSnapshot.h"

#include <QByteArray>
#include <QObject>

#include <functional>
#include <map>
#include <memory>

class X11Connection;
union _XEvent;

// Reads a selection's content (CLIPBOARD or PRIMARY) from its owner over a private X connection, with no
// wait in the GUI thread: each conversion is asked for and its answer taken from the event loop
// (incremental transfers included). Qt's own clipboard would block the GUI thread for seconds on a
// hung owner. A big content takes its owner a while (a large image is encoded on request, a text
// of megabytes comes in chunks): a transfer is followed as long as it progresses, within
// ClipboardSnapshot::maxBytes and an overall bound, and a content not kept says why (its Loss). An
// owner busy with another reader (a clipboard manager reading the same big content) answers late:
// while its process is alive it is waited for, within the overall bound; a stopped one is not.
class X11ClipboardReader final : public QObject {
    Q_OBJECT
public:
    enum class Formats { Kept, TextOnly }; // the formats a snapshot keeps, or its plain text only

    struct Deadlines {
        // The owner's first answer (its formats), else Loss::NotAnswering; with waitsForBusyOwner
        // an owner whose process is alive (busy answering another reader, say) is waited for
        // within boundMs.
        int answerMs;
        int stallMs; // then the longest wait for the next part, else Loss::Stalled
        int boundMs; // the whole read, else Loss::TooSlow
        bool waitsForBusyOwner = false;
    };

    explicit X11ClipboardReader(const QByteArray& selection = "CLIPBOARD", QObject* parent = nullptr);
    ~X11ClipboardReader() override;

    bool isOpen() const;
    // Reads run side by side, each on a window of its own with deadlines of its own, so that one
    // never waits on another's owner. A capture and a paste never read at once: they borrow the
    // clipboard one after the other.
    void read(const Deadlines& deadlines, std::function<void(const ClipboardSnapshot&)> done,
        Formats formats = Formats::Kept);

private:
    struct Read;
    Read* readOn(unsigned long window) const;
    void handle(_XEvent& event);
    void progressed(Read& read);
    void timedOut(Read& read);
    void convert(Read& read, const QString& target);
    void converted(Read& read, unsigned long property);
    void targetsArrived(Read& read, const QByteArray& bytes);
    void formatRead(Read& read, QByteArray bytes);
    void chunkArrived(Read& read);
    void nextFormat(Read& read);
    static ClipboardSnapshot snapshotOf(const Read& read);
    void finish(Read& read, const ClipboardSnapshot& snapshot);
    unsigned long atom(const char* name);

    const QByteArray m_selection;
    std::unique_ptr<X11Connection> m_x11;
    std::map<unsigned long, std::unique_ptr<Read>> m_reads; // by the window each one reads through
};
