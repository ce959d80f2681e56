#pragma once

#include <QString>

#include <memory>

class ClipboardService;

// A text of ours left for the user rather than pasted, followed by the clipboard's loans from the
// moment it is placed (ClipboardLoans): a notice about it (TextNotice) is worded when it shows, from
// where the text is then, so that it never claims a place the text has left.
class LeftText {
public:
    enum class Where {
        Queued,             // it waits for its turn behind work of ours on the clipboard (a paste not read yet)
        OnClipboard,        // the clipboard holds it
        Lent,               // one of our pastes or captures borrows the clipboard now; it is given back after
        OnSelection,        // PRIMARY holds it (middle-click): the user's own copy kept the clipboard
        OnSelectionOnly,    // PRIMARY holds it; the clipboard changed since the user's copy kept it
        SelectionTakenOver, // it was on PRIMARY, and a later text of ours took its place there
        TakenOver,          // a later text of ours took its place on the clipboard
        CopiedOver,         // the user copied something else over it
        SelectionLost,      // it was on PRIMARY, and something else was selected since
    };

    LeftText(const ClipboardService& clipboard, QString text);

    const QString& text() const { return m_text; }
    Where where() const;
    // It took the place of an earlier text of ours that the user had been told was on the clipboard.
    bool tookPlaceOfOurs() const { return m_tookPlaceOfOurs; }
    // The loans' mark of the moment it was left (ClipboardLoans::mark): what happened to it came after.
    quint64 mark() const { return m_mark; }

private:
    friend class ClipboardLoans;
    friend class ClipboardLoan;

    const ClipboardService& m_clipboard;
    const QString m_text;
    Where m_where = Where::OnClipboard;
    quint64 m_selectionCount = 0; // PRIMARY's change count once it was offered there
    quint64 m_clipboardCount = 0; // the clipboard's then, holding the user's copy
    bool m_tookPlaceOfOurs = false;
    quint64 m_mark = 0;
};

using LeftTextRef = std::shared_ptr<const LeftText>;
