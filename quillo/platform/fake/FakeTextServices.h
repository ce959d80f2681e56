#pragma once

#include "AccessibilityService.h"
#include "ClipboardService.h"
#include "InputSource.h"
#include "KeySynthesizer.h"
#include "OwnKeyPresses.h"
#include "WindowSystem.h"

#include <QHash>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRegion>

// Fakes of the text services: a small desktop of windows, a clipboard, the keys posted to the
// focused window and its accessibility answers. Answers are queued, never given inside the call,
// as the real services do. Tests make the focused application react to a chord with onChord.

class FakeWindowSystem final : public QObject, public WindowSystem {
    Q_OBJECT
public:
    bool isAvailable() const override { return available; }
    QString errorString() const override { return available ? QString() : QStringLiteral("no display"); }
    std::optional<WindowInfo> activeWindow() override;
    quint64 activeWindowId() override { return available ? active : 0; }
    bool windowExists(quint64 window) override;
    void activate(quint64 window, std::function<void(bool activated)> done) override;
    QList<WindowInfo> applicationWindows() override { return available ? windows : QList<WindowInfo>(); }
    void showOnAllDesktops(quint64 ownWindow) override { onAllDesktops << ownWindow; }
    QList<quint64> onAllDesktops;
    void takeKeyboardFocus(quint64 ownWindow) override { keyboardFocusTaken << ownWindow; }
    QList<quint64> keyboardFocusTaken;
    void setTakesFocus(quint64 ownWindow, bool takes) override { takesFocus.insert(ownWindow, takes); }
    QHash<quint64, bool> takesFocus; // the last answer per window
    bool hasCompositingManager() override { return compositing; }
    bool compositing = true;
    bool setWindowShape(quint64 ownWindow, const QRegion& shape) override
    {
        shapes.insert(ownWindow, shape);
        return true;
    }
    QHash<quint64, QRegion> shapes; // the last shape per window, in device pixels
    std::unique_ptr<PointerPressWatch> watchPointerPresses(std::function<void()> pressed) override;
    // A pointer press somewhere on the desktop, where the pointer is (`pointer`; unknown when unset), as
    // every live watch sees it (of presses and of moves). While pointerPressesHeld, the press watches hear it only as
    // they catch up (or at deliverPointerPresses()): a press still unread on its connection as a key is handled.
    void pressPointer();
    bool pointerPressesHeld = false;
    void deliverPointerPresses();
    int pointerWatchCount() const;
    std::optional<QPoint> pointerPosition() override { return pointer; }
    std::unique_ptr<QObject> watchUserMoves(std::function<void(UserMove)> moved) override;
    // The user types a key somewhere (none of ours), or makes another window the active one, as
    // every live watch sees it.
    void typeKey();
    void switchTo(quint64 window);
    int userMoveWatchCount() const;

    // Tells our own key presses from the user's for the watches, as in the real session: the fake
    // key synthesizer, shortcut registry and hold-key monitor feed it. Codes here are keysyms.
    OwnKeyPresses& ownKeyPresses() { return *m_ownKeys; }
    // A key press every live watch hears, whoever made it; the watches ask ownKeyPresses() whose.
    void pressKey(const HeardKeyPress& press);
    // The presses of a chord just posted, as the server echoes them: expected by the watches live
    // now and heard by them alone, from the event loop (or at deliverEchoes() while echoesHeld,
    // a loaded machine's late echo).
    void echoPostedKeys(const QList<HeardKeyPress>& presses);
    void deliverEchoes();
    bool echoesHeld = false;
    static constexpr quint32 kUserKeyCode = 0xff53; // Right: what typeKey() presses

    // Adds a window and makes it the active one.
    WindowInfo& addWindow(quint64 id, const QString& appName, const QString& title, qint64 pid = 0);

    QList<WindowInfo> windows;
    quint64 active = 0;
    std::optional<QPoint> pointer;
    bool available = true;
    bool activationWorks = true;
    QList<quint64> activations;

private:
    void tellUserMove(UserMove move);
    void hear(QList<QPointer<QObject>> watches, const HeardKeyPress& press);
    QList<QPointer<QObject>> m_pointerWatches;
    QList<QPointer<QObject>> m_userMoveWatches;
    std::shared_ptr<OwnKeyPresses> m_ownKeys = std::make_shared<OwnKeyPresses>();
    struct Echo {
        QList<QPointer<QObject>> watches; // those that listened when it was posted
        HeardKeyPress press;
    };
    QList<Echo> m_echoes; // posted, not heard yet
};

class FakeKeySynthesizer final : public QObject, public KeySynthesizer {
    Q_OBJECT
public:
    struct Sent {
        Chord chord;
        bool terminal;
        quint64 window; // the active window when the chord went out
    };

    explicit FakeKeySynthesizer(FakeWindowSystem& windows)
        : m_windows(windows)
    {
    }
    bool isAvailable() const override { return available; }
    QString errorString() const override { return available ? QString() : QStringLiteral("no XTest"); }
    void sendChord(Chord chord, bool terminal, quint64 target, std::function<void(Result)> done) override;

    // The user still holds the modifiers of their shortcut: chords wait until releaseModifiers(),
    // and whileModifiersHeld is called from the event loop as each one starts to wait.
    void holdModifiers() { m_modifiersHeld = true; }
    void releaseModifiers();
    std::function<void()> whileModifiersHeld;

    QList<Sent> sent;
    bool available = true;
    // What the focused application does with a chord; called after the chord is recorded.
    std::function<void(Chord chord, bool terminal)> onChord;

private:
    // Posts the chord unless another window than its target is active now.
    void post(Chord chord, bool terminal, quint64 target, const std::function<void(Result)>& done);

    FakeWindowSystem& m_windows;
    bool m_modifiersHeld = false;
    QList<std::function<void()>> m_waiting; // chords due once the modifiers are up
};

class FakeClipboardService final : public ClipboardService {
    Q_OBJECT
public:
    quint64 changeCount() const override { return m_changes; }
    QString text() const { return QString::fromUtf8(content.value(QStringLiteral("text/plain"))); }
    void readText(std::function<void(const QString& text, ClipboardSnapshot::Loss loss)> done) override;
    void setText(const QString& text) override;
    void lendText(const QString& text) override;
    void snapshot(std::function<void(const ClipboardSnapshot&)> done) override;
    void restore(const ClipboardSnapshot& snapshot) override;
    void readSelectionText(std::function<void(const QString& text)> done) override;
    quint64 selectionChangeCount() const override { return m_selectionChanges; }
    void setSelectionText(const QString& text) override
    {
        selection = text;
        selectionOwner = 0; // ours: no window of the desk
        ++m_selectionChanges;
    }
    // Another application's window selects text: it owns PRIMARY now.
    void selectElsewhere(const QString& text, quint64 owner)
    {
        selection = text;
        selectionOwner = owner;
        ++m_selectionChanges;
    }
    bool selectionOwnedByClientOf(quint64 window) override;
    bool mayBeClientOf(quint64 requestor, quint64 window) override;

    // Another application takes the clipboard with this content (tells observers from the event
    // loop); the owner's failures below end with it.
    void setContentLater(const QMap<QString, QByteArray>& formats);
    void setContent(const QMap<QString, QByteArray>& formats);

    QMap<QString, QByteArray> content;
    QString selection;
    quint64 selectionOwner = 0; // a window id; ids share a client when they differ only in the low 21 bits
    int restores = 0;
    int snapshots = 0;
    int reads = 0;          // of the clipboard's text (readText)
    bool offering = false;  // the clipboard holds text set by setText() or lendText(): reads of it are offeredTextRead
    bool ownerHung = false; // the owner never hands its content over: snapshots and reads answer at their deadline
    // The owner answers, but its content does not come over (stalls, too slow): snapshots say so at once.
    ClipboardSnapshot::Loss transferLoss = ClipboardSnapshot::Loss::None;
    bool selectionOwnerHung = false; // PRIMARY's owner never answers: its reads give no text at their deadline

private:
    void take(const QMap<QString, QByteArray>& formats, bool ours);
    void changedNow();
    quint64 m_changes = 0;
    quint64 m_selectionChanges = 0;
};

class FakeAccessibility final : public AccessibilityService {
public:
    void selectedText(qint64 pid, std::function<void(const Selection&)> done) override;
    void windowTree(const WindowInfo& window,
        std::function<void(const std::optional<AccessibilityElementInfo>&)> done) override;
    bool enable() override
    {
        enabled = true;
        return !enableFails;
    }

    Selection selection;                                 // the answer for every process; status NotRegistered at first
    std::optional<AccessibilityElementInfo> tree;        // of any window not in windowTrees
    QMap<quint64, AccessibilityElementInfo> windowTrees; // by window id
    QList<quint64> askedWindows;
    int treeFailuresLeft = 0; // the next tree reads that fail before `tree` is answered
    QList<qint64> asked;
    bool enabled = false;
    bool enableFails = false; // no accessibility bus to ask

    // A process's own answer, when it gives one (else `selection`).
    std::function<std::optional<Selection>(qint64 pid)> answerFor;

    FakeAccessibility() { selection.status = Selection::Status::NotRegistered; }
};

class FakeInputSource final : public InputSource {
public:
    QString currentName() override { return name; }
    QString name = QStringLiteral("English (US)");
};
