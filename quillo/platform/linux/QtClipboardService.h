#pragma once

#include "ClipboardService.h"

#include <memory>

class X11ClipboardReader;
class X11Connection;

// The clipboard through Qt's own selection handling (which answers other clients' requests from
// the event loop), plus the owner of PRIMARY from a private X connection.
class QtClipboardService final : public ClipboardService {
    Q_OBJECT
public:
    explicit QtClipboardService(std::shared_ptr<X11Connection> connection, QObject* parent = nullptr);
    ~QtClipboardService() override;

    quint64 changeCount() const override { return m_changes; }
    quint64 selectionChangeCount() const override { return m_selectionChanges; }
    void readText(std::function<void(const QString& text, ClipboardSnapshot::Loss loss)> done) override;
    void setText(const QString& text) override;
    void lendText(const QString& text) override;
    void snapshot(std::function<void(const ClipboardSnapshot&)> done) override;
    void restore(const ClipboardSnapshot& snapshot) override;
    void readSelectionText(std::function<void(const QString& text)> done) override;
    void setSelectionText(const QString& text) override;
    bool selectionOwnedByClientOf(quint64 window) override;
    bool mayBeClientOf(quint64 requestor, quint64 window) override;

private:
    class OfferedText;
    class RequestWatch;
    void offer(const QString& text, int mode, bool lent = false);
    // A reader of another client's `selection` (opened on first use), or null when there is none
    // to read from: no X connection, or this process owns it and Qt has the content at hand.
    X11ClipboardReader* foreignReader(std::unique_ptr<X11ClipboardReader>& reader, const QByteArray& selection);

    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<X11ClipboardReader> m_reader;          // CLIPBOARD, opened at the first snapshot
    std::unique_ptr<X11ClipboardReader> m_textReader;      // CLIPBOARD's text, opened at its first read
    std::unique_ptr<X11ClipboardReader> m_selectionReader; // PRIMARY, opened at its first read
    std::unique_ptr<RequestWatch> m_requests;
    quint64 m_requestor = 0; // the window of the selection request Qt is answering
    quint64 m_changes = 0;
    quint64 m_selectionChanges = 0;
    bool m_inRequest = false; // Qt is answering another client's selection request (from m_requestor)
    int m_ownReads = 0;       // reads of our own offer from inside this process are no paste
};
