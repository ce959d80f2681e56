#pragma once

#include "CapturedSelection.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct Platform;
class ClipboardLoan;
class ClipboardLoans;

// Reads the selected text of the active window of another application, the least intrusive way
// first: the accessibility interface, then the PRIMARY selection (only when its owner is the
// active window's application), then the copy chord with the user's clipboard borrowed and given
// back (never in a terminal, where the chord would reach the program; the clipboard is borrowed in
// its turn, never during a paste's, and the chord goes only to the window active when the capture
// was asked for). Asynchronous: every wait happens in the event loop. A wait for the clipboard
// behind an unread paste is the loans' to show and to end (ClipboardLoans::waitingForReader).
class SelectionCapture : public QObject {
    Q_OBJECT
public:
    enum Stage { AccessibilityStage = 0x1, PrimaryStage = 0x2, CopyChordStage = 0x4, AllStages = 0x7 };
    using Done = std::function<void(const CapturedSelection&)>;

    SelectionCapture(Platform& platform, ClipboardLoans& loans, QObject* parent = nullptr);
    ~SelectionCapture() override;

    // Reads the selection of the window active now. done is called once, later, from the event loop.
    // `since` is the loans' mark of the key press that asked for it (ClipboardLoans::mark; 0: now):
    // the user's moves after it end a wait for the clipboard. Returns the capture's id, for stopSelection.
    quint64 getSelectedText(Done done, quint64 since = 0);
    // Escape after the key that asked for the capture: no copy chord goes out for it from now on,
    // and its answer says `abandoned`, whatever it read.
    void stopSelection(quint64 capture);
    // The caller of `capture` words why it read nothing when another window became active or its
    // wait timed out (it has more to say, in the same notice): no notice of those goes out from here.
    void wordsItsEnd(quint64 capture);
    // The fix-current-line shortcut's capture: selects from the caret to the start of the line in
    // the active window, then reads that selection. Its window is the one active when this was
    // called (an invalid one when none was), and every chord goes there only: when another window
    // became active meanwhile nothing more is sent, and the answer says `windowLeft` (told). In a terminal (known by
    // its window, or by the role of its focused element, asked first) nothing is selected or read: the answer has no
    // text and says `terminal`. The line is selected only in the capture's turn for the clipboard, right
    // before it is read: a paste queued before it lands first, so does a fix asked for before the key
    // and still to be pasted over a selection in that window (ClipboardLoans::holdSelection; `workAhead`
    // when it did not come within the wait's bound), and a wait ended by the user sends nothing.
    // Once read it is unselected at once (the caret back where it was), unless the user moved since: a
    // key they type while its fix is asked for must not replace it. done is called once, later, from the
    // event loop.
    void getCurrentLine(Done done, quint64 since = 0);
    // Why a line read by getCurrentLine was or was not selected again for its fix's paste.
    enum class LineAgain {
        Selected,        // selected again, holding the text read as far as that can be checked: paste now
        KeyTyped,        // the user typed a key since the line key
        Escaped,         // Escape since the line key (stopLines)
        Clicked,         // the user clicked in the line's window since it was selected (the caret moved)
        Left,            // the user went to another window of theirs since, or it did not come back from ours in time
        Changed,         // the line no longer holds the text read (unselected again), or it is not known here
        KeysUnavailable, // Shift+Home could not be sent
    };
    // Selects the line `lineSelection` again (CapturedSelection::lineSelection), right before its fix is
    // pasted over it, in the paste's turn for the clipboard: only when the user has not moved in its
    // window since the line key. Checked against the text read where that can be done without the
    // clipboard (the way it was read: accessibility or PRIMARY). A panel of ours that has the window
    // (the picker) is waited for. done is called once, from the event loop.
    void selectLineAgain(quint64 lineSelection, std::function<void(LineAgain)> done);
    // The current-line key's work ended: unless its fix was pasted over it, a selection of the line our
    // keys left (a paste that did not go out after the line was selected again) is undone, the caret
    // going back where it was, unless the user moved since or a later line key in the same window
    // selected it again (that key's work decides). Nothing is sent when nothing of ours is selected.
    void endLine(const CapturedSelection& line, bool pasted);
    // Escape during the current-line key's work: a line not selected yet never is (its answer says
    // `abandoned`); one selected already is read to its end and answers `abandoned` too.
    void stopLines();

    // Which ways are tried (benchmarks and tests single out one).
    void setStages(int stages) { m_stages = stages; }
    bool isBusy() const { return m_runs > 0; }

signals:
    // Accessibility is off for Quillo and the capture found no text; emitted after the capture has
    // finished (showing an alert before the copy chord would take the focus the chord is meant for).
    void accessibilityPermissionNeeded();
    // A short message for the user, after the capture that caused it (the clipboard not kept).
    void notice(const QString& message);
    // Accessibility is off for Quillo, but the capture read the text another way: nothing to ask
    // for now (an alert would take the focus from the picker that shows the text).
    void selectionReadWithoutAccessibility();
    // The user moved after the line `lineSelection` was read, its work not ended (endLine): they typed
    // a key, clicked in its window, or made another window of theirs active. Its fix must not be pasted over it
    // (CurrentLineFix::userMoved). Once per line, from the event loop.
    void lineMovedOn(quint64 lineSelection, WindowSystem::UserMove move);

private:
    class Run;
    // One current-line capture, from its ask to its endLine.
    struct Line {
        quint64 id = 0;
        WindowInfo window;
        std::unique_ptr<QObject> userKeys; // the user's keys since the ask
        bool typed = false;                // the user typed a key since the ask
        bool left = false;                 // the user made another window of theirs active since the ask
        bool clicked = false;              // the user clicked in its window since our Shift+Home went out
        bool stopped = false;              // Escape
        bool sent = false;                 // our Shift+Home went out once
        bool selected = false;             // our Shift+Home's selection stands (not unselected since)
        bool answered = false;             // its capture answered: its work goes on in the fix road
        bool movedOnTold = false;          // lineMovedOn was said
        std::optional<QString> text;       // what was read
        CapturedSelection::Source source = CapturedSelection::Source::None;
    };
    struct Request {
        std::optional<WindowInfo> window; // active when the capture was asked for
        Done done;
        quint64 since = 0;
        QPointer<ClipboardLoan> loan; // the clipboard's turn, taken already (a line's)
        std::shared_ptr<Line> line;
        quint64 id = 0; // a selection's capture, for stopSelection
    };
    // Queues a capture of `window`'s selection (none: no window to read).
    void read(Request request);
    void answerWindowLeft(const WindowInfo& window, Done done, quint64 lineSelection = 0);
    void refuseTerminalLine(const WindowInfo& window, Done done);
    // `done` with the answer marked by the key press its work began with (CapturedSelection::since).
    Done stamped(Done done, quint64 since);
    void selectLine(const WindowInfo& window, Done done, quint64 since);
    void lineTurn(const std::shared_ptr<Line>& line, ClipboardLoan& loan, quint64 since, Done done);
    void selectLineNow(const std::shared_ptr<Line>& line, ClipboardLoan& loan, quint64 since, Done done);
    void answerLine(const std::shared_ptr<Line>& line, CapturedSelection answer, Done done);
    // The line was read: our selection of it is undone at once (see getCurrentLine), its `turn` for the
    // clipboard held until that key went out.
    void lineRead(const std::shared_ptr<Line>& line, QPointer<ClipboardLoan> turn);
    // Right to the line's window, once it is active (a panel of ours waited for), unless the user moved;
    // `turn` (if any) ends once it went out, or at once when nothing is sent.
    void unselect(const std::shared_ptr<Line>& line, const char* why, QPointer<ClipboardLoan> turn = nullptr);
    void sendUnselect(const std::shared_ptr<Line>& line, const char* why, QPointer<ClipboardLoan> turn, bool mayWait);
    // The user's move in the line's window since its key, if any (Selected: none).
    static LineAgain moveIn(const Line& line);
    void selectAgainNow(const std::shared_ptr<Line>& line, bool mayWait, std::function<void(LineAgain)> done);
    void checkSelectedAgain(const std::shared_ptr<Line>& line, std::function<void(LineAgain)> done);
    void finished(Run* run, const CapturedSelection& result, bool permissionNeeded, Done done, bool callerWords);

    Platform& m_platform;
    ClipboardLoans& m_loans;
    int m_stages = AllStages;
    int m_runs = 0;
    std::vector<std::shared_ptr<Line>> m_lines; // asked for, not ended yet
    quint64 m_lineIds = 0;
    quint64 m_selectionIds = 0;
    QList<quint64> m_stoppedSelections; // stopped and not answered yet
    QList<quint64> m_callerWords;       // their callers word why they read nothing (wordsItsEnd)
};
