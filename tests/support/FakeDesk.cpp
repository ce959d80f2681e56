/*
 * Gives the fake desktop its behaviour on top of a fake platform: the constructor routes
 * synthesized chords and accessibility queries to the desk, and each user move first reports a key
 * or pointer press to the fake windows so the watches hear it. A landed chord changes the active
 * window's anchor and caret, copies its selection, or schedules a paste read at once, later or
 * never. A read takes the clipboard or PRIMARY text, tells the observers and replaces the window's
 * selection. Every text change goes through replaceSelection, which builds a Change and hands it
 * to the changed callback.
 */
#include "FakeDesk.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
constexpr quint32 kEscape = 0xff1b;
}

FakeDesk::FakeDesk(FakePlatform& platform)
    : m_platform(platform)
{
    // Both callbacks capture this and are unset in the destructor; the key echoes of the shortcuts
    // and the hold-key monitor are pointed at the fake windows.
    platform.fakeKeys().onChord = [this](KeySynthesizer::Chord chord, bool terminal) { land(chord, terminal); };
    // Wrapped in an optional, so every pid gets an answer, NotRegistered when no desk window
    // matches.
    platform.fakeAccessibility().answerFor = [this](qint64 pid) { return std::optional(accessible(pid)); };
    platform.fakeShortcuts().echoKeysTo(&platform.fakeWindows());
    platform.fakeHoldKeyMonitor().echoKeysTo(&platform.fakeWindows());
}

FakeDesk::~FakeDesk()
{
    // The platform outlives the desk: nothing may call into it once it is gone.
    m_platform.fakeKeys().onChord = nullptr;
    m_platform.fakeAccessibility().answerFor = nullptr;
}

FakeDesk::Window& FakeDesk::add(quint64 id, const QString& name, Kind kind, const QString& text)
{
    // Quillo's own windows carry this process's pid; any other window uses its id as pid, which
    // accessible matches against.
    const qint64 pid = kind == Kind::Own ? QCoreApplication::applicationPid() : qint64(id);
    m_platform.fakeWindows().addWindow(id, name, name, pid).isTerminal = kind == Kind::Terminal;
    Window window;
    window.id = id;
    window.name = name;
    window.kind = kind;
    window.text = text;
    // Anchor and caret both at the text's end, so nothing is selected.
    window.anchor = window.caret = text.size();
    m_windows << window;
    // A reference into m_windows, which a later add or remove can invalidate.
    return m_windows.last();
}

// Drops the window from both lists and sets the platform's active window directly, without a
// switch.
void FakeDesk::remove(quint64 id, quint64 activeAfter)
{
    m_windows.removeIf([id](const Window& window) { return window.id == id; });
    m_platform.fakeWindows().windows.removeIf([id](const WindowInfo& window) { return window.id == id; });
    m_platform.fakeWindows().active = activeAfter;
}

FakeDesk::Window* FakeDesk::window(quint64 id)
{
    for (Window& window : m_windows) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

const FakeDesk::Window* FakeDesk::window(quint64 id) const
{
    for (const Window& window : m_windows) {
        if (window.id == id)
            return &window;
    }
    return nullptr;
}

quint64 FakeDesk::activeId() { return m_platform.fakeWindows().activeWindowId(); }

// Unknown pids and Editor, Terminal and Own windows answer NotRegistered; an AccessibleEditor
// gives its selection, and a Page is read-only and gives two U+FFFC characters when something is
// selected.
AccessibilityService::Selection FakeDesk::accessible(qint64 pid)
{
    AccessibilityService::Selection answer;
    answer.status = AccessibilityService::Selection::Status::NotRegistered;
    for (const Window& window : m_windows) {
        if (qint64(window.id) != pid)
            continue;
        if (window.kind == Kind::AccessibleEditor) {
            answer.status = window.selected().isEmpty() ? AccessibilityService::Selection::Status::Empty
                                                        : AccessibilityService::Selection::Status::Selected;
            answer.text = window.selected();
        } else if (window.kind == Kind::Page) {
            // Text on a page (not in a field) comes as object-replacement characters; the page takes no text.
            answer.readOnly = true;
            answer.status = window.selected().isEmpty() ? AccessibilityService::Selection::Status::Empty
                                                        : AccessibilityService::Selection::Status::Selected;
            answer.text = window.selected().isEmpty() ? QString() : QString(2, QChar(0xfffc));
        }
    }
    return answer;
}

void FakeDesk::land(KeySynthesizer::Chord chord, bool terminal)
{
    // The chord acts in whichever window is active now; chordLanded hears it even when that id is
    // no desk window.
    const quint64 id = activeId();
    if (chordLanded)
        chordLanded(id, chord);
    Window* window = this->window(id);
    if (!window)
        return;
    switch (chord) {
    case KeySynthesizer::Chord::SelectToLineStart: {
        // For "ab\ncd" with the caret at 5 the search from 4 finds the newline at 2, so the line
        // starts at 3; without a newline it gives -1 and the start is 0.
        const qsizetype lineStart = window->text.lastIndexOf(u'\n', window->caret - 1) + 1;
        if (window->anchor == window->caret)
            window->anchor = window->caret;
        // min keeps the caret where it is if the computed start lies after it.
        window->caret = std::min(lineStart, window->caret);
        window->selectedByUs = window->anchor != window->caret;
        claimPrimary(*window);
        break;
    }
    case KeySynthesizer::Chord::Unselect: // Right: the selection collapses to its right end
        window->anchor = window->caret = window->end();
        window->selectedByUs = false;
        break;
    case KeySynthesizer::Chord::Copy:
        // An empty selection leaves the clipboard as it was.
        if (!window->selected().isEmpty())
            clipboard().setContentLater({{"text/plain", window->selected().toUtf8()}});
        break;
    case KeySynthesizer::Chord::Paste:
        // The selection is the paste's now: a key the user types before a late reader reads is theirs.
        window->selectedByUs = false;
        // AtOnce reads on a zero-delay timer, Late queues the read for readLate, Never reads
        // nothing; terminal makes the read take PRIMARY.
        if (window->reads == Reads::AtOnce)
            QTimer::singleShot(0, this, [this, id, terminal] { read(id, terminal); });
        else if (window->reads == Reads::Late)
            m_lateReads << LateRead{id, terminal};
        break;
    }
}

bool FakeDesk::readLate()
{
    if (m_lateReads.isEmpty())
        return false;
    // Oldest first.
    const LateRead late = m_lateReads.takeFirst();
    read(late.window, late.fromSelection);
    return true;
}

void FakeDesk::readLateAtNextChange()
{
    // The connection is shared into its own slot so the slot disconnects itself on the first
    // change and the read happens once.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once = connect(&clipboard(), &ClipboardService::changed, this, [this, once] {
        disconnect(*once);
        readLate();
    });
}

void FakeDesk::read(quint64 id, bool fromSelection)
{
    Window* window = this->window(id);
    if (!window)
        return;
    FakeClipboardService& board = clipboard();
    const QString text = fromSelection ? board.selection : board.text();
    // Asked of its owner: ours tells the loans who read it.
    if (fromSelection ? board.selectionOwner == 0 && board.offering : board.offering)
        emit board.offeredTextRead(id);
    // pasteRead hears every read, even an empty one or one into a window that takes no text.
    if (pasteRead)
        pasteRead(id, text);
    if (text.isEmpty() || !window->editable())
        return;
    if (window->terminal()) { // typed at the prompt, the selection left as it was
        window->anchor = window->caret = window->text.size();
    }
    replaceSelection(*window, text, Change::Cause::Paste);
}

// Takes before and replaced ahead of the edit, then puts the caret after the insert: "hello" with
// 1 to 3 selected and "X" inserted gives "hXlo" with the caret at 2.
void FakeDesk::replaceSelection(Window& window, const QString& inserted, Change::Cause cause)
{
    Change change;
    change.window = window.id;
    change.cause = cause;
    change.before = window.text;
    change.inserted = inserted;
    change.replaced = window.selected();
    // Needs both the flag and a non-empty selection; the flag is cleared either way.
    change.replacedOurs = window.selectedByUs && !change.replaced.isEmpty();
    window.selectedByUs = false;
    window.text.replace(window.start(), window.end() - window.start(), inserted);
    window.anchor = window.caret = window.start() + inserted.size();
    change.after = window.text;
    if (changed)
        changed(change);
}

void FakeDesk::claimPrimary(const Window& window)
{
    // A terminal and a page own PRIMARY for what they select; the editors here keep theirs to themselves.
    if ((window.kind == Kind::Terminal || window.kind == Kind::Page) && !window.selected().isEmpty())
        clipboard().selectElsewhere(window.selected(), window.id);
}

void FakeDesk::type(QChar key)
{
    // The watches hear the key before the window does; Page and Own windows take no text.
    m_platform.fakeWindows().pressKey(HeardKeyPress{key.unicode(), {}, false});
    Window* window = active();
    if (window && window->editable())
        replaceSelection(*window, QString(key), Change::Cause::UserKey);
}

void FakeDesk::pressEscape() { m_platform.fakeWindows().pressKey(HeardKeyPress{kEscape, {}, false}); }

void FakeDesk::selectWord()
{
    m_platform.fakeWindows().pressPointer();
    Window* window = active();
    if (!window || window->kind == Kind::Own)
        return;
    // Searching from two before the caret skips a space just behind it: "ab cd" with the caret at
    // 5 searches from 3, finds the space at 2 and selects "cd".
    const qsizetype from = window->text.lastIndexOf(u' ', std::max<qsizetype>(0, window->caret - 2)) + 1;
    window->anchor = window->caret;
    window->caret = std::min(from, window->caret);
    window->selectedByUs = false;
    claimPrimary(*window);
}

void FakeDesk::click()
{
    m_platform.fakeWindows().pressPointer();
    Window* window = active();
    if (!window || window->kind == Kind::Own)
        return;
    window->anchor = window->caret = 0;
    window->selectedByUs = false;
}

QString FakeDesk::copy()
{
    m_platform.fakeWindows().pressPointer(); // a menu's Copy
    Window* window = active();
    // With no selection, or in Quillo's own window, each call copies a new numbered text, copy1,
    // copy2 and so on.
    const QString text = window && !window->selected().isEmpty() && window->kind != Kind::Own
        ? window->selected()
        : QStringLiteral("copy%1").arg(++m_copies);
    clipboard().setContent({{"text/plain", text.toUtf8()}});
    return text;
}

void FakeDesk::switchTo(quint64 id)
{
    // Coming back to a window, the user sees what is selected there: theirs from now.
    if (Window* window = this->window(id); window && id != activeId())
        window->selectedByUs = false;
    m_platform.fakeWindows().switchTo(id);
}
