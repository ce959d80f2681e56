#pragma once

#include "ClipboardSnapshot.h"

#include <QObject>
#include <QString>

#include <functional>

// The desktop clipboard and the PRIMARY selection. X11 has no change count: changeCount() counts
// the changes this process has been told about, ours included, so a caller can tell whether the
// clipboard changed again since it looked.
class ClipboardService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ClipboardService() override = default;

    virtual quint64 changeCount() const = 0;
    // The same for PRIMARY.
    virtual quint64 selectionChangeCount() const = 0;
    // The requestor of offeredTextRead for a read from inside this process: one of our own windows
    // pasting our own offer (Qt hands it over with no request another client could see).
    static constexpr quint64 thisProcess = ~quint64(0);
    // The clipboard's plain text, read as snapshot() reads (an owner may take seconds, or never
    // answer): `done` gets the text, or nothing and the reason (the loss) when it was not handed over.
    virtual void readText(std::function<void(const QString& text, ClipboardSnapshot::Loss loss)> done) = 0;
    // Replaces the clipboard's content with plain text; this process then owns the clipboard.
    virtual void setText(const QString& text) = 0;
    // The same for a text lent to the clipboard only to be pasted: marked as a password manager
    // marks its secrets (ClipboardSnapshot::passwordHintFormat), so that clipboard managers keep it
    // out of their history, and as ours (ClipboardSnapshot::lentFormat), so that it is never taken
    // for the user's secret. A text left there for the user is written with setText().
    virtual void lendText(const QString& text) = 0;
    // What the clipboard holds, read without waiting on its owner: `done` is called once, later,
    // from the event loop. The owner must answer within Timings::clipboardSnapshotDeadlineMs (one
    // whose process is alive, busy with another reader, within clipboardTransferBoundMs); a
    // transfer is then followed while it progresses (each part within clipboardTransferStallMs),
    // for clipboardTransferBoundMs at most. A content not handed over says why (its loss()).
    virtual void snapshot(std::function<void(const ClipboardSnapshot&)> done) = 0;
    // Gives the clipboard the snapshot's content; an empty snapshot leaves the clipboard empty.
    virtual void restore(const ClipboardSnapshot& snapshot) = 0;

    // The PRIMARY selection's text (what is selected somewhere right now, or was last), read
    // without waiting on its owner: `done` is called once, later, from the event loop, at most
    // Timings::primaryReadDeadlineMs after the call; an owner that does not answer gives no text.
    virtual void readSelectionText(std::function<void(const QString& text)> done) = 0;
    // Offers plain text on PRIMARY (terminals paste it with Shift+Insert); this process then owns it.
    // An empty text leaves PRIMARY with no owner.
    virtual void setSelectionText(const QString& text) = 0;
    // True when PRIMARY is owned by the same client as `window`. Toolkits own selections through
    // hidden helper windows, so this compares the owning clients, not the windows.
    virtual bool selectionOwnedByClientOf(quint64 window) = 0;
    // True when `requestor` (of offeredTextRead) may be a window of `window`'s client: toolkits ask
    // for a selection through hidden helper windows. An unknown requestor (0) may be anyone's.
    virtual bool mayBeClientOf(quint64 requestor, quint64 window) = 0;

signals:
    void changed();
    // Another application read text that this process offers on the clipboard or PRIMARY: a
    // paste took it (an application shows no other sign of a paste). `requestor` is the window
    // it asked through (0: not known; thisProcess: one of our own windows).
    void offeredTextRead(quint64 requestor);
};
