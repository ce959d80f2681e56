#pragma once

#include "ClipboardSnapshot.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

class X11Connection;
union _XEvent;

// Reads a selection's content (CLIPBOARD or PRIMARY) from its owner over a private X connection, with no
// wait in the GUI thread: each conversion is asked for and its answer taken from the event loop
// (incremental transfers included). Qt's own clipboard would block the GUI thread for seconds on a
// hung owner. A big content takes its owner a while (a large image is encoded on request, a text
// of megabytes comes in chunks): a transfer is followed as long as it progresses, within
// ClipboardSnapshot::maxBytes and an overall bound, and a content not kept says why (its Loss).
class X11ClipboardReader final : public QObject {
    Q_OBJECT
public:
    enum class Formats { Kept, TextOnly }; // the formats a snapshot keeps, or its plain text only

    struct Deadlines {
        int answerMs; // the owner's first answer (its formats), else Loss::NotAnswering
        int stallMs;  // then the longest wait for the next part, else Loss::Stalled
        int boundMs;  // the whole read, else Loss::TooSlow
    };

    explicit X11ClipboardReader(const QByteArray& selection = "CLIPBOARD", QObject* parent = nullptr);
    ~X11ClipboardReader() override;

    bool isOpen() const;
    // One read at a time: a new one ends the one running (its owner did not answer).
    void read(const Deadlines& deadlines, std::function<void(const ClipboardSnapshot&)> done,
        Formats formats = Formats::Kept);

private:
    struct Read;
    void handle(_XEvent& event);
    void progressed();
    void timedOut();
    void convert(const QString& target);
    void converted(unsigned long property);
    void targetsArrived(const QByteArray& bytes);
    void formatRead(QByteArray bytes);
    void chunkArrived();
    void nextFormat();
    static ClipboardSnapshot snapshotOf(const Read& read);
    void finish(const ClipboardSnapshot& snapshot);
    unsigned long atom(const char* name);

    const QByteArray m_selection;
    std::unique_ptr<X11Connection> m_x11;
    std::unique_ptr<Read> m_read;
    QTimer* m_watchdog; // the deadline of the part awaited now
};
