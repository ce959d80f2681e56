#pragma once

#include "FakePlatform.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>

// A desktop of windows with text, as the user and Quillo's keys meet them. Each window has its
// text, its selection (anchor to caret) and its way of reading; every chord Quillo posts lands in
// the active window and acts there as that kind of application would: Shift+Home selects to the
// line's start, the copy chord copies the selection, the paste chord makes the window ask for the
// clipboard (a terminal's Shift+Insert: PRIMARY) at once, later or never, and what it gets replaces
// its selection. The user types, selects, copies and switches windows; the watches of the user's
// keys hear them as on the desktop. Every change of a window's text is told (`changed`) with its
// cause, for the rules that judge it.
class FakeDesk : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        Editor,           // its selection read by the copy chord (no accessibility)
        AccessibleEditor, // accessibility gives its selection (mousepad, pluma)
        Terminal,         // owns PRIMARY for its selection; Shift+Insert pastes PRIMARY at its prompt
        Page,             // a browser page: not editable; accessibility gives U+FFFC, PRIMARY the real text
        Own,              // one of Quillo's windows (the picker): takes its keys, none of the user's text
    };
    enum class Reads { AtOnce, Late, Never };

    struct Window {
        quint64 id = 0;
        QString name;
        Kind kind = Kind::Editor;
        Reads reads = Reads::AtOnce;
        QString text;
        qsizetype anchor = 0;
        qsizetype caret = 0;
        // The selection was made by Quillo's keys (Shift+Home), and the user has not taken it over
        // since: no key, click or selection of theirs there, and they did not come back to it from
        // another window of theirs (seen, it is theirs); nor did a paste chord of ours go to it.
        bool selectedByUs = false;

        qsizetype start() const { return std::min(anchor, caret); }
        qsizetype end() const { return std::max(anchor, caret); }
        QString selected() const { return text.mid(start(), end() - start()); }
        bool editable() const { return kind != Kind::Page && kind != Kind::Own; }
        bool terminal() const { return kind == Kind::Terminal; }
    };

    // A change of a window's text.
    struct Change {
        enum class Cause { UserKey, Paste };
        quint64 window = 0;
        Cause cause = Cause::UserKey;
        QString before;
        QString after;
        QString inserted;          // what the key typed or the paste read
        QString replaced;          // the selection it replaced
        bool replacedOurs = false; // that selection was made by Quillo's keys (Window::selectedByUs)
    };

    explicit FakeDesk(FakePlatform& platform);
    ~FakeDesk() override;

    // Adds a window with `text`, the caret at its end, nothing selected, and makes it the active one.
    Window& add(quint64 id, const QString& name, Kind kind, const QString& text);
    // Removes one of Quillo's own windows (a picker that closes): the window under it is active again.
    void remove(quint64 id, quint64 activeAfter);
    Window* window(quint64 id);
    const Window* window(quint64 id) const;
    Window* active() { return window(activeId()); }
    quint64 activeId();

    // The user's moves. Each key is heard by the watches of the user's keys first.
    void type(QChar key); // into the active window: replaces its selection
    void pressEscape();   // to the active window (an editor ignores it)
    // With the pointer, heard by the watches as a press of its button:
    void selectWord(); // the active window selects the word before its caret
    void click();      // in the active window: its caret goes to the start of its text, nothing selected
    QString copy();    // the active window's selection copied (or a text from elsewhere when none)
    void switchTo(quint64 id);
    // The oldest late read happens; false when none waits. Or it happens as the clipboard next
    // changes (a reader that asks just as another text arrives).
    bool readLate();
    void readLateAtNextChange();

    FakeClipboardService& clipboard() { return m_platform.fakeClipboard(); }

    std::function<void(const Change&)> changed;
    // A chord of ours lands in `window` (before it acts there).
    std::function<void(quint64 window, KeySynthesizer::Chord chord)> chordLanded;
    // `window` reads what it was pasted; `ours` when it read the text we offered.
    std::function<void(quint64 window, const QString& read)> pasteRead;

private:
    void land(KeySynthesizer::Chord chord, bool terminal);
    void read(quint64 window, bool fromSelection);
    void replaceSelection(Window& window, const QString& inserted, Change::Cause cause);
    void claimPrimary(const Window& window);
    AccessibilityService::Selection accessible(qint64 pid);

    FakePlatform& m_platform;
    QList<Window> m_windows;
    struct LateRead {
        quint64 window;
        bool fromSelection;
    };
    QList<LateRead> m_lateReads;
    int m_copies = 0;
};
