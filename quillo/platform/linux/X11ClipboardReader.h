#pragma once

#include "ClipboardSnapshot.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class X11Connection;
union _XEvent;

// Reads a selection's content (CLIPBOARD or PRIMARY) from its owner over a private X connection, with no
// wait in the GUI thread: each conversion is asked for and its answer taken from the event loop
// (incremental transfers included). An owner that has not handed everything over by the
// deadline gives ClipboardSnapshot::ownerNotAnswering(). Qt's own clipboard would block the GUI
// thread for seconds on a hung owner.
class X11ClipboardReader final : public QObject {
    Q_OBJECT
public:
    enum class Formats { Kept, TextOnly }; // the formats a snapshot keeps, or its plain text only

    explicit X11ClipboardReader(const QByteArray& selection = "CLIPBOARD", QObject* parent = nullptr);
    ~X11ClipboardReader() override;

    bool isOpen() const;
    // One read at a time: a new one ends the one running (its owner did not answer).
    void read(int deadlineMs, std::function<void(const ClipboardSnapshot&)> done, Formats formats = Formats::Kept);

private:
    struct Read;
    void handle(_XEvent& event);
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
};
