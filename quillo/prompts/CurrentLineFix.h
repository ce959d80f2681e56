#pragma once

#include "FixHooks.h"
#include "UserPrompt.h"

#include <QObject>

class TextFixController;
class UserDefaults;

// The fix-current-line shortcut: select from the caret to the start of the line, read the
// selection, and fix it with the user's grammar prompt; the answer is pasted over the line.
class CurrentLineFix : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // Extends the selection to the start of the line in the active window; done() once sent.
        std::function<void(std::function<void()> done)> selectToLineStart;
        // Reads the active window's selection; nothing when none could be read.
        std::function<void(std::function<void(std::optional<QString>)> done)> captureSelection;
        // The active window as the place the fixed text goes back to (taken before anything else).
        std::function<std::optional<PasteTarget>()> recordTarget;
        UserDefaults* defaults = nullptr; // default: the standard defaults
    };

    CurrentLineFix(TextFixController& fix, Hooks hooks, QObject* parent = nullptr);

    // The first prompt titled "Fix Grammar" or "Fix Spelling", or whose title contains "Fix".
    static std::optional<UserPrompt> linePrompt(const QList<UserPrompt>& prompts);

    void fixCurrentLine();
    // The text of a current-line fix between its capture and the start of its fix.
    QString selectedText() const { return m_selectedText; }

signals:
    void notice(const QString& message);

private:
    void fixLineWithDefaultPrompt(std::optional<PasteTarget> target);

    TextFixController& m_fix;
    Hooks m_hooks;
    QString m_selectedText;
};
