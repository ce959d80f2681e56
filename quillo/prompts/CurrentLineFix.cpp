#include "CurrentLineFix.h"

#include "TextFixController.h"
#include "UserPromptsManager.h"
#include "Timings.h"
#include "UserDefaults.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>


CurrentLineFix::CurrentLineFix(TextFixController& fix, Hooks hooks, QObject* parent)
    : QObject(parent)
    , m_fix(fix)
    , m_hooks(std::move(hooks))
{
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

void CurrentLineFix::fixCurrentLine()
{
    std::optional<PasteTarget> target = m_hooks.recordTarget ? m_hooks.recordTarget() : std::nullopt;
    QPointer<CurrentLineFix> self(this);
    auto next = [self, target]() mutable {
        if (!self)
            return;
        // Give the application a moment to extend its selection before it is read.
        QTimer::singleShot(Timings::current().lineSelectSettleMs, self,
            [self, target] { self->fixLineWithDefaultPrompt(target); });
    };
    if (m_hooks.selectToLineStart)
        m_hooks.selectToLineStart(next);
    else
        next();
}

void CurrentLineFix::fixLineWithDefaultPrompt(std::optional<PasteTarget> target)
{
    if (!m_hooks.captureSelection)
        return;
    QPointer<CurrentLineFix> self(this);
    m_hooks.captureSelection([self, target](std::optional<QString> text) {
        if (!self)
            return;
        if (!text || text->trimmed().isEmpty()) {
            // Selecting to the start of the line gave nothing to read (or only blanks): there is
            // no text on the line, and "select some text" would not help.
            qCInfo(lcFix) << "The current line is empty";
            emit self->notice(QStringLiteral("The line is empty: there is nothing to fix."));
            return;
        }
        self->m_selectedText = *text;
        qCInfo(lcFix) << "Selected text:" << text->size() << "characters";
        UserDefaults& defaults = self->m_hooks.defaults ? *self->m_hooks.defaults : UserDefaults::standard();
        const std::optional<UserPrompt> prompt = linePrompt(UserPromptsManager(defaults).userPrompts());
        if (!prompt) {
            qCWarning(lcFix) << "No prompt found for 'Fix Grammar'";
            emit self->notice(QStringLiteral("No prompt with \"Fix\" in its title: add one in the prompt editor."));
            return;
        }
        qCInfo(lcFix) << "Fixing with prompt:" << prompt->title;
        self->m_fix.triggerFix(self->m_selectedText, FixMode::fixSpelling, prompt->description, false, {}, {}, target);
        self->m_selectedText.clear();
    });
}
