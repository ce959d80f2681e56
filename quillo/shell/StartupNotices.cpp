#include "StartupNotices.h"

#include "AppDelegate.h"
#include "UnsavedSettings.h"
#include "UserDefaults.h"
#include "UserPromptsManager.h"
#include "VocabularyManager.h"

namespace {

QString unreadableSettingsNotice(const QString& copy)
{
    const QString told = QStringLiteral(
        "Quillo could not read its settings file, so some settings are back to their defaults.");
    return copy.isEmpty() ? told : told + QStringLiteral(" The old file was kept as %1.").arg(copy);
}

// What the last quit could not write was there but could not be used.
QString unusableUnsavedNotice(const QString& path, const QString& copy)
{
    const QString told = QStringLiteral("Quillo could not use the settings it kept when it last quit (%1), so some "
                                        "changes made before that quit are lost.")
                             .arg(path);
    return copy.isEmpty() ? told : told + QStringLiteral(" The file was kept as %1.").arg(copy);
}

} // namespace

void tellStartupProblems(AppDelegate& delegate, UserDefaults& defaults, const QString& limitation)
{
    if (!limitation.isEmpty())
        delegate.showNotice(limitation);
    if (defaults.foundUnreadableFile())
        delegate.showNotice(unreadableSettingsNotice(defaults.unreadableFileCopy()));
    if (defaults.foundUnusableUnsavedFile())
        delegate.showNotice(
            unusableUnsavedNotice(UnsavedSettings::pathOf(defaults.filePath()), defaults.unusableUnsavedFileCopy()));
    // The long lists are judged by their own stores: damage is told here too, once, when their
    // copy is first kept (the prompt editor goes on showing it until a save).
    {
        // Its load has read the list already: only a damaged one is read again, for its copy.
        UserPromptsManager prompts(defaults);
        const QString kept = prompts.storedValueWasUnreadable() ? prompts.backUpUnreadableValue() : QString();
        if (!kept.isEmpty())
            delegate.showNotice(QStringLiteral("Quillo could not read your saved prompts, so the built-in prompts "
                                               "are shown. The old list was kept as %1.")
                                    .arg(defaults.saving().ownFilePath(kept)));
    }
    if (const QString kept = VocabularyManager(defaults).backUpUnreadableValue(); !kept.isEmpty())
        delegate.showNotice(QStringLiteral("Quillo could not read your vocabulary, so it is empty. The old list "
                                           "was kept as %1.")
                                .arg(defaults.saving().ownFilePath(kept)));
    delegate.tellUnwritableStores(defaults);
}
