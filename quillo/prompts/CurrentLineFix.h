#pragma once

#include "CapturedSelection.h"
#include "Paster.h"
#include "UserPrompt.h"

#include <QHash>
#include <QObject>

class TextFixController;
class UserDefaults;

// The fix-current-line shortcut, once the shell has selected the line up to the caret and read
// it: fixes it with the user's grammar prompt; the answer is pasted back over the line. Refused
// in a terminal, and for a line cut at the capture cap; nothing is sent then.
class CurrentLineFix : public QObject {
    Q_OBJECT
public:
    // `defaults` holds the prompts; default: the standard defaults.
    explicit CurrentLineFix(TextFixController& fix, UserDefaults* defaults = nullptr, QObject* parent = nullptr);

    // Said when no prompt can fix a line: it names the tray menu's way to the prompt editor.
    static inline const QString missingPromptNotice = QStringLiteral(
        "No prompt with \"Fix\" in its title: add one with \"Prompt editor\" in Quillo's menu.");

    // Said when the user typed a key during the line's work (their key may have replaced the line),
    // or went to another window while its fix was asked for.
    static inline const QString keyTypedNotice = QStringLiteral(
        "The line was not fixed: you pressed a key before its fix could be pasted.");
    static inline const QString movedOnNotice = QStringLiteral(
        "The line was not fixed: you had moved to another window before its fix could be pasted.");
    // Said when the line was not selected again for its fix's paste: a click there moved the caret,
    // Escape cancelled it, or the line no longer held the text read.
    static inline const QString clickedNotice = QStringLiteral(
        "The line was not fixed: you clicked in its window before its fix could be pasted.");
    static inline const QString escapedNotice = QStringLiteral("The line was not fixed: you cancelled it with Escape.");
    static inline const QString changedNotice = QStringLiteral(
        "The line was not fixed: it changed before its fix could be pasted.");
    // Said when the line key waited, to its bound, for a fix asked for before it in the same window to be
    // pasted (its keys would have unselected what that fix replaces): nothing was selected or read.
    static inline const QString workAheadNotice = QStringLiteral(
        "The line was not fixed: the fix you asked for before it in the same window was still on its way.");

    // Said when the line key waited, to its bound, behind a paste of ours that an application had not
    // read: nothing was selected or read.
    static inline const QString waitTimedOutNotice = QStringLiteral(
        "The line was not fixed: an application had still not taken the text pasted before. Press the shortcut "
        "again.");

    // Said when the shortcut is pressed in a terminal.
    static inline const QString terminalNotice = QStringLiteral(
        "A terminal's line cannot be fixed in place: select the text and use the prompt picker to get its fix on "
        "the clipboard. Nothing was sent.");

    // The first prompt titled "Fix Grammar" or "Fix Spelling", or whose title contains "Fix".
    static std::optional<UserPrompt> linePrompt(const QList<UserPrompt>& prompts);

    void fixLine(const CapturedSelection& line);
    // Escape: the fixes of lines still on their way end, nothing is pasted.
    void cancel();
    // The user typed a key, clicked in its window or went to another window after the line `lineSelection` was
    // read (SelectionCapture::lineMovedOn): its fix, still asked for, ends there and nothing is pasted; told. Once
    // the fix went to the paster, the paste finds the move as it selects the line again (Paster::pasteOverLine).
    void userMoved(quint64 lineSelection, WindowSystem::UserMove move);
    // A line's work is still on its way (from its capture's answer to its paste or its end).
    bool isBusy() const { return !m_fixing.isEmpty(); }

signals:
    void notice(const QString& message);
    // The work of `line` ended, its fix `pasted` over it or not: said once per line given to fixLine.
    void lineEnded(const CapturedSelection& line, bool pasted);

private:
    void fix(const CapturedSelection& line);
    void end(int generation, bool pasted, std::optional<Paster::Outcome> outcome = std::nullopt);

    TextFixController& m_fix;
    UserDefaults* m_defaults;
    QHash<int, CapturedSelection> m_fixing; // by the fix's generation
};
