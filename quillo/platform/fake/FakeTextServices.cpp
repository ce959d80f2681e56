/*
 * Test doubles for the window system, key synthesizer, clipboard and accessibility services, each
 * keeping its state in public fields that a test sets and reads. Pointer-press and user-move
 * watches are held only through QPointer lists, so a watch its caller destroys drops out of every
 * later delivery. A chord sent through FakeKeySynthesizer is recorded, and its presses are echoed
 * back through FakeWindowSystem::echoPostedKeys. There each user-move watch asks its OwnKeyPresses
 * listener whether a press was the user's. Callbacks are answered through QTimer::singleShot, so
 * callers see answers from the event loop rather than inside the call.
 */
#include "FakeTextServices.h"

#include "Timings.h"

#include <QMimeData>
#include <QTimer>

#include <algorithm>
#include <utility>

// An unavailable display gives no window, and so does an active id that matches none of the added
// windows, such as 0 before any addWindow.
std::optional<WindowInfo> FakeWindowSystem::activeWindow()
{
    if (!available)
        return std::nullopt;
    for (const WindowInfo& window : windows) {
        if (window.id == active)
            return window;
    }
    return std::nullopt;
}

// Availability is checked only once an id matches, so a known window still answers false while the
// display is unavailable.
bool FakeWindowSystem::windowExists(quint64 window)
{
    for (const WindowInfo& info : windows) {
        if (info.id == window)
            return available;
    }
    return false;
}

namespace {
// A watch of pointer presses: the callback, alive while the watch is, and the presses held for it.
class PointerWatch final : public PointerPressWatch {
public:
    explicit PointerWatch(std::function<void()> onPress)
        : pressed(std::move(onPress))
    {
    }
    void catchUp() override
    {
        // A press may end the watch.
        for (const QPointer<PointerWatch> self(this); self && unread > 0;) {
            --unread;
            pressed();
        }
    }
    std::function<void()> pressed;
    // Presses counted by pressPointer while pointerPressesHeld, waiting for catchUp.
    int unread = 0;
};
} // namespace

// The system keeps only a QPointer to the watch and the caller owns it; a destroyed watch stays in
// the list as null and is skipped.
std::unique_ptr<PointerPressWatch> FakeWindowSystem::watchPointerPresses(std::function<void()> pressed)
{
    auto watch = std::make_unique<PointerWatch>(std::move(pressed));
    m_pointerWatches.append(watch.get());
    return watch;
}

void FakeWindowSystem::pressPointer()
{
    // The loop runs over a copy, because a callback may start a new watch and append to
    // m_pointerWatches; a watch destroyed mid-loop reads as null at the check below.
    const QList<QPointer<QObject>> watches = m_pointerWatches;
    for (const QPointer<QObject>& watch : watches) {
        // Every entry was appended by watchPointerPresses, so it is a PointerWatch.
        auto* heard = static_cast<PointerWatch*>(watch.data());
        if (!heard)
            continue;
        if (pointerPressesHeld)
            ++heard->unread;
        else
            heard->pressed();
    }
    // User-move watches hear the press at once, even while press watches hold theirs.
    tellUserMove(UserMove::PointerPressed);
}

// pointerPressesHeld is left as it is, so presses after this call are still held.
void FakeWindowSystem::deliverPointerPresses()
{
    const QList<QPointer<QObject>> watches = m_pointerWatches;
    for (const QPointer<QObject>& watch : watches) {
        if (watch)
            static_cast<PointerWatch*>(watch.data())->catchUp();
    }
}

// Only live watches count; destroyed ones remain in the list as null entries.
int FakeWindowSystem::pointerWatchCount() const
{
    return int(
        std::count_if(m_pointerWatches.begin(), m_pointerWatches.end(), [](const auto& w) { return !w.isNull(); }));
}

namespace {
// The move callback together with this watch's own listener from OwnKeyPresses, which decides for
// it whose key a press was.
class UserMoveWatch final : public QObject {
public:
    UserMoveWatch(std::function<void(WindowSystem::UserMove)> onMove, std::unique_ptr<OwnKeyPresses::Listener> ours)
        : moved(std::move(onMove))
        , ownKeys(std::move(ours))
    {
    }
    std::function<void(WindowSystem::UserMove)> moved;
    std::unique_ptr<OwnKeyPresses::Listener> ownKeys;
};

// Keysyms of the chords' keys.
constexpr quint32 kEscape = 0xff1b, kControlL = 0xffe3, kShiftL = 0xffe1, kKeyC = 0x63, kKeyV = 0x76, kInsert = 0xff63,
                  kHome = 0xff50, kRight = 0xff53;

// The presses a chord makes: a press marked as a modifier, then the key with that modifier held.
// Unselect is a lone Right, SelectToLineStart is Shift+Home, and Paste is Shift+Insert in a
// terminal or Control+V elsewhere. Every other chord is Control+C.
QList<HeardKeyPress> chordPresses(KeySynthesizer::Chord chord, bool terminal)
{
    if (chord == KeySynthesizer::Chord::Unselect)
        return {HeardKeyPress{kRight, {}, false}};
    const bool shifted = chord == KeySynthesizer::Chord::SelectToLineStart
        || (chord == KeySynthesizer::Chord::Paste && terminal);
    const quint32 modifier = shifted ? kShiftL : kControlL;
    const ShortcutModifiers held = shifted ? ShortcutModifier::Shift : ShortcutModifier::Control;
    quint32 key = kKeyC;
    if (chord == KeySynthesizer::Chord::Paste)
        key = terminal ? kInsert : kKeyV;
    else if (chord == KeySynthesizer::Chord::SelectToLineStart)
        key = kHome;
    return {HeardKeyPress{modifier, {}, true}, HeardKeyPress{key, held, false}};
}
} // namespace

// Each watch takes its own listener from m_ownKeys when it is made; as with pointer watches, only
// a QPointer to it is kept.
std::unique_ptr<QObject> FakeWindowSystem::watchUserMoves(std::function<void(UserMove)> moved)
{
    auto watch = std::make_unique<UserMoveWatch>(std::move(moved), m_ownKeys->listen());
    m_userMoveWatches.append(watch.get());
    return watch;
}

// The list comes by value because an echo carries the list from when it was posted, so watches
// made later never hear it. A press the listener does not call the user's reaches no watch. Escape
// is reported as EscapeTyped and any other key as KeyTyped.
void FakeWindowSystem::hear(QList<QPointer<QObject>> watches, const HeardKeyPress& press)
{
    for (const QPointer<QObject>& watch : watches) {
        auto* heard = static_cast<UserMoveWatch*>(watch.data());
        if (heard && heard->ownKeys->isUsersKey(press))
            heard->moved(press.code == kEscape ? UserMove::EscapeTyped : UserMove::KeyTyped);
    }
}

void FakeWindowSystem::pressKey(const HeardKeyPress& press) { hear(m_userMoveWatches, press); }

// Modifier presses are queued as echoes but left out of the expected codes, so only key codes are
// registered with OwnKeyPresses, before any echo is heard. Example: a terminal Paste expects
// {Insert} and queues two echoes. While echoesHeld, echoes pile up until deliverEchoes runs.
void FakeWindowSystem::echoPostedKeys(const QList<HeardKeyPress>& presses)
{
    QList<quint32> expected;
    for (const HeardKeyPress& press : presses) {
        if (!press.isModifier)
            expected << press.code;
        m_echoes << Echo{m_userMoveWatches, press};
    }
    m_ownKeys->expectEchoes(expected);
    if (!echoesHeld)
        QTimer::singleShot(0, this, &FakeWindowSystem::deliverEchoes);
}

void FakeWindowSystem::deliverEchoes()
{
    // std::exchange empties the queue before delivery, so echoes posted from a callback wait for
    // the next delivery instead of joining this loop.
    for (const Echo& echo : std::exchange(m_echoes, {}))
        hear(echo.watches, echo.press);
}

void FakeWindowSystem::tellUserMove(UserMove move)
{
    // A copy, for the same reason as in pressPointer: a callback may add or destroy watches.
    const QList<QPointer<QObject>> watches = m_userMoveWatches;
    for (const QPointer<QObject>& watch : watches) {
        if (watch)
            static_cast<UserMoveWatch*>(watch.data())->moved(move);
    }
}

// kUserKeyCode is the same code an Unselect chord echoes; here it goes straight to pressKey with
// no expected echo.
void FakeWindowSystem::typeKey() { pressKey(HeardKeyPress{kUserKeyCode, {}, false}); }

// The id is not checked against the added windows.
void FakeWindowSystem::switchTo(quint64 window)
{
    active = window;
    tellUserMove(UserMove::ActiveWindowChanged);
}

int FakeWindowSystem::userMoveWatchCount() const
{
    return int(
        std::count_if(m_userMoveWatches.begin(), m_userMoveWatches.end(), [](const auto& w) { return !w.isNull(); }));
}

// Every request is recorded, failing ones included. Success needs activationWorks and a known
// window on an available display. The active id changes at once, while done is called from the
// event loop.
void FakeWindowSystem::activate(quint64 window, std::function<void(bool)> done)
{
    activations << window;
    const bool ok = activationWorks && windowExists(window);
    if (ok)
        active = window;
    QTimer::singleShot(0, this, [done, ok] { done(ok); });
}

// A pid of 0 falls back to the window id, so each window is its own process unless told otherwise.
// The returned reference points into windows and holds only until that list changes.
WindowInfo& FakeWindowSystem::addWindow(quint64 id, const QString& appName, const QString& title, qint64 pid)
{
    WindowInfo info;
    info.id = id;
    info.pid = pid ? pid : qint64(id);
    info.appName = appName;
    info.bundleId = appName.toLower();
    info.title = title;
    windows << info;
    active = id;
    return windows.last();
}

void FakeKeySynthesizer::sendChord(Chord chord, bool terminal, quint64 target, std::function<void(Result)> done)
{
    // With no synthesizer, done gets NotPosted from the event loop and nothing is recorded.
    if (!available) {
        QTimer::singleShot(0, this, [done] { done(Result::NotPosted); });
        return;
    }
    auto due = [this, chord, terminal, target, done] { post(chord, terminal, target, done); };
    // While modifiers are held, the post waits in m_waiting and whileModifiersHeld is queued once
    // per waiting chord. The target is checked only when post runs, so a window switch in between
    // gives TargetLeft.
    if (m_modifiersHeld) {
        m_waiting << due;
        if (whileModifiersHeld)
            QTimer::singleShot(0, this, whileModifiersHeld);
    } else
        QTimer::singleShot(0, this, due);
}

// Waiting chords are queued in the order they were sent, each on its own event-loop turn.
void FakeKeySynthesizer::releaseModifiers()
{
    m_modifiersHeld = false;
    for (const std::function<void()>& due : std::exchange(m_waiting, {}))
        QTimer::singleShot(0, this, due);
}

void FakeKeySynthesizer::post(Chord chord, bool terminal, quint64 target, const std::function<void(Result)>& done)
{
    // A target of 0 skips the check.
    if (target && m_windows.activeWindowId() != target) {
        done(Result::TargetLeft);
        return;
    }
    // The record takes the active id at the moment of posting. The echoes are expected before
    // onChord runs, and done comes last, within this turn.
    sent << Sent{chord, terminal, m_windows.activeWindowId()};
    m_windows.echoPostedKeys(chordPresses(chord, terminal));
    if (onChord)
        onChord(chord, terminal);
    done(Result::Posted);
}

void FakeClipboardService::setText(const QString& text) { take({{QStringLiteral("text/plain"), text.toUtf8()}}, true); }

// The same as setText, plus the password-hint and lent formats, so a snapshot of this content
// carries them.
void FakeClipboardService::lendText(const QString& text)
{
    take({{QStringLiteral("text/plain"), text.toUtf8()}, {ClipboardSnapshot::passwordHintFormat(), "secret"},
             {ClipboardSnapshot::lentFormat(), "1"}},
        true);
}

// Each request is counted. With a hung owner the answer comes only at the snapshot deadline, and a
// transfer loss is answered at once. Otherwise the content is copied into a QMimeData and captured
// now, so changes before delivery do not show; empty content is captured from a null mime.
void FakeClipboardService::snapshot(std::function<void(const ClipboardSnapshot&)> done)
{
    ++snapshots;
    if (ownerHung) {
        QTimer::singleShot(Timings::current().clipboardSnapshotDeadlineMs, this,
            [done] { done(ClipboardSnapshot::ownerNotAnswering()); });
        return;
    }
    if (transferLoss != ClipboardSnapshot::Loss::None) {
        QTimer::singleShot(0, this, [done, loss = transferLoss] { done(ClipboardSnapshot::lost(loss)); });
        return;
    }
    QMimeData mime;
    for (auto it = content.cbegin(); it != content.cend(); ++it)
        mime.setData(it.key(), it.value());
    const ClipboardSnapshot taken = ClipboardSnapshot::capture(content.isEmpty() ? nullptr : &mime);
    QTimer::singleShot(0, this, [done, taken] { done(taken); });
}

// A hung owner gives an empty text with NotAnswering at the deadline. Otherwise the text/plain
// value is read now and handed over on the next turn; transferLoss plays no part here.
void FakeClipboardService::readText(std::function<void(const QString& text, ClipboardSnapshot::Loss loss)> done)
{
    ++reads;
    if (ownerHung) {
        QTimer::singleShot(Timings::current().clipboardSnapshotDeadlineMs, this,
            [done] { done(QString(), ClipboardSnapshot::Loss::NotAnswering); });
        return;
    }
    QTimer::singleShot(0, this, [done, read = text()] { done(read, ClipboardSnapshot::Loss::None); });
}

// Every format of the snapshot goes back as another application's content: offering becomes false,
// and take clears the owner's failure flags.
void FakeClipboardService::restore(const ClipboardSnapshot& snapshot)
{
    ++restores;
    QMap<QString, QByteArray> formats;
    for (const QString& format : snapshot.formats())
        formats.insert(format, snapshot.data(format));
    setContent(formats);
}

// A hung PRIMARY owner gives an empty text at the primary read deadline; otherwise the selection
// as it is now.
void FakeClipboardService::readSelectionText(std::function<void(const QString& text)> done)
{
    if (selectionOwnerHung) {
        QTimer::singleShot(Timings::current().primaryReadDeadlineMs, this, [done] { done(QString()); });
        return;
    }
    QTimer::singleShot(0, this, [done, text = selection] { done(text); });
}

namespace {
// Clears the low 21 bits of a window id, leaving the part that names its client.
constexpr quint64 kClientMask = ~quint64(0x1fffff);
}

// An owner of 0 (our own selection) is never a client of any window.
bool FakeClipboardService::selectionOwnedByClientOf(quint64 window)
{
    return selectionOwner && (selectionOwner & kClientMask) == (window & kClientMask);
}

// A requestor of 0 passes. Example: 0x4200005 and 0x4200001 both mask to 0x4200000 and share a
// client, while 0x4400001 masks to 0x4400000 and does not.
bool FakeClipboardService::mayBeClientOf(quint64 requestor, quint64 window)
{
    return !requestor || (requestor & kClientMask) == (window & kClientMask);
}

void FakeClipboardService::setContentLater(const QMap<QString, QByteArray>& formats)
{
    // formats is captured by copy; the change and its signal happen on a later turn.
    QTimer::singleShot(0, this, [this, formats] { setContent(formats); });
}

void FakeClipboardService::setContent(const QMap<QString, QByteArray>& formats) { take(formats, false); }

// Each take replaces all formats, counts a change and emits changed() within the call.
void FakeClipboardService::take(const QMap<QString, QByteArray>& formats, bool ours)
{
    content = formats;
    offering = ours;
    ownerHung = false; // a new owner
    transferLoss = ClipboardSnapshot::Loss::None;
    changedNow();
}

void FakeClipboardService::changedNow()
{
    ++m_changes;
    emit changed();
}

// Every pid asked is recorded. When answerFor is set it may answer, and a nullopt from it falls
// back to selection. The answer is fixed now, so later changes do not reach this callback.
void FakeAccessibility::selectedText(qint64 pid, std::function<void(const Selection&)> done)
{
    asked << pid;
    const Selection answer = answerFor ? answerFor(pid).value_or(selection) : selection;
    QTimer::singleShot(0, [done, answer] { done(answer); });
}

// The pid and window id are recorded. While treeFailuresLeft is positive each request fails and
// decrements it; after that, a per-window tree wins over tree. Example: with treeFailuresLeft 2,
// two requests get nullopt and the third gets a tree.
void FakeAccessibility::windowTree(const WindowInfo& window,
    std::function<void(const std::optional<AccessibilityElementInfo>&)> done)
{
    asked << window.pid;
    askedWindows << window.id;
    std::optional<AccessibilityElementInfo> answer;
    if (treeFailuresLeft > 0)
        --treeFailuresLeft;
    else if (windowTrees.contains(window.id))
        answer = windowTrees.value(window.id);
    else
        answer = tree;
    QTimer::singleShot(0, [done, answer] { done(answer); });
}
