#include "CurrentLineFix.h"

#include "TextFixController.h"
#include "UserPromptsManager.h"
#include "UserDefaults.h"
#include "Logging.h"

#include <QLoggingCategory>


CurrentLineFix::CurrentLineFix(TextFixController& fix, UserDefaults* defaults, QObject* parent)
    : QObject(parent)
    , m_fix(fix)
    , m_defaults(defaults)
{
    connect(&m_fix, &TextFixController::pasted, this, [this](int generation) { end(generation, true); });
    connect(&m_fix, &TextFixController::notPasted, this,
        [this](int generation, Paster::Outcome outcome) { end(generation, false, outcome); });
}

void CurrentLineFix::end(int generation, bool pasted, std::optional<Paster::Outcome> outcome)
{
    const auto found = m_fixing.constFind(generation);
    if (found == m_fixing.constEnd())
        return;
    const CapturedSelection line = *found;
    m_fixing.erase(found);
    // The line was not selected again for the paste: nothing was pasted or left, and why is told here.
    switch (outcome.value_or(Paster::Outcome::Pasted)) {
    case Paster::Outcome::LineKeyTyped:
        emit notice(keyTypedNotice);
        break;
    case Paster::Outcome::LineEscaped:
        emit notice(escapedNotice);
        break;
    case Paster::Outcome::LineClicked:
        emit notice(clickedNotice);
        break;
    case Paster::Outcome::LineLeft:
        emit notice(movedOnNotice);
        break;
    case Paster::Outcome::LineChanged:
        emit notice(changedNotice);
        break;
    default:
        break;
    }
    emit lineEnded(line, pasted);
}

void CurrentLineFix::cancel()
{
    bool cancelled = false;
    for (const int generation : m_fixing.keys())
        cancelled = m_fix.cancel(generation) || cancelled;
    // The loading ring's going away alone does not say whether the line was left as it was.
    if (cancelled)
        emit notice(escapedNotice);
}

void CurrentLineFix::userMoved(quint64 lineSelection, WindowSystem::UserMove move)
{
    if (!lineSelection)
        return;
    for (auto fixing = m_fixing.constBegin(); fixing != m_fixing.constEnd(); ++fixing) {
        if (fixing->lineSelection != lineSelection)
            continue;
        // Once its answer went to the paster, the paste's own checks and wait hear the move.
        const int generation = fixing.key();
        if (m_fix.cancel(generation)) {
            qCInfo(lcFix) << "The user moved during the line's fix: it is not pasted";
            emit notice(move == WindowSystem::UserMove::KeyTyped     ? keyTypedNotice
                    : move == WindowSystem::UserMove::EscapeTyped    ? escapedNotice
                    : move == WindowSystem::UserMove::PointerPressed ? clickedNotice
                                                                     : movedOnNotice);
        }
        return;
    }
}

std::optional<UserPrompt> CurrentLineFix::linePrompt(const QList<UserPrompt>& prompts)
{
    for (const UserPrompt& prompt : prompts) {
        if (prompt.title == QLatin1String("Fix Grammar") || prompt.title == QLatin1String("Fix Spelling")
            || prompt.title.contains(QLatin1String("Fix")))
            return prompt;
    }
    return std::nullopt;
}

void CurrentLineFix::fixLine(const CapturedSelection& line)
{
    const int before = m_fix.generation();
    fix(line);
    if (m_fix.generation() == before || !m_fixing.contains(m_fix.generation()))
        emit lineEnded(line, false); // nothing went off to be pasted
}

void CurrentLineFix::fix(const CapturedSelection& line)
{
    if (line.abandoned) {
        // The capture told the user already, or the user cancelled it; a key of theirs is
        // acknowledged at once.
        if (line.keyTyped)
            emit notice(keyTypedNotice);
        else if (line.workAhead)
            emit notice(workAheadNotice);
        else if (line.waitTimedOut)
            emit notice(waitTimedOutNotice);
        return;
    }
    if (line.terminal) {
        // A terminal cannot select its line by keys: what it has selected is some older text.
        qCInfo(lcFix) << "No current-line fix in a terminal";
        emit notice(terminalNotice);
        return;
    }
    if (line.truncated) {
        m_fix.refuseCutSelection();
        return;
    }
    if (!line.text || line.text->trimmed().isEmpty()) {
        // The line key reads from the cursor back to the line's start: at the start there is nothing,
        // though the line may go on after the cursor. A capture that failed says so.
        if (line.text || line.selectionEmpty) {
            qCInfo(lcFix) << "No text before the cursor on the line";
            emit notice(QStringLiteral("There is no text before the cursor on this line: nothing to fix."));
        } else {
            qCInfo(lcFix) << "The current line could not be read";
            emit notice(QStringLiteral("Quillo could not read the line. Nothing was changed."));
        }
        return;
    }
    qCInfo(lcFix) << "Selected text:" << line.text->size() << "characters";
    UserDefaults& defaults = m_defaults ? *m_defaults : UserDefaults::standard();
    const std::optional<UserPrompt> prompt = linePrompt(UserPromptsManager(defaults).userPrompts());
    if (!prompt) {
        qCWarning(lcFix) << "No prompt found for 'Fix Grammar'";
        emit notice(missingPromptNotice);
        return;
    }
    // The title is the user's own words: the prompt's id stands for it.
    qCInfo(lcFix).noquote() << "Fixing with prompt" << prompt->id.toString(QUuid::WithoutBraces);
    const int generation = m_fix.generation() + 1;
    m_fixing.insert(generation, line);
    m_fix.triggerFix(
        *line.text, FixMode::fixSpelling, prompt->description, false, {},
        [this, generation](const QString&) { end(generation, false); }, line.window, line.since, line.lineSelection);
    if (m_fix.generation() != generation)
        m_fixing.remove(generation); // refused before it went off
}
