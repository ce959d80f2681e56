/*
 * Builds the Keys tab as a large bold title followed by two columns, each a heading over its
 * recorder, spaced 20 pixels apart, with a stretch that keeps them at the top. Both recorders
 * share the registry and the defaults. Only the prompt-picker recorder has a change handler: it
 * mirrors the shortcut into the customShortcut preference and, once a shell is set, asks it to
 * rebuild the status menu.
 */
#include "ShortcutsView.h"

#include "ShellActions.h"

#include "ShortcutsController.h"
#include "UserDefaults.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "RecordedShortcut.h"
#include "ShortcutRecorder.h"
#include "SettingsKeys.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

// Starts from the label's own font, makes it bold and adds pointDelta points, so the title is 8
// points larger and each heading 1 point larger.
QLabel* label(const QString& text, int pointDelta, QWidget* parent)
{
    auto* title = new QLabel(text, parent);
    QFont font = title->font();
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() + pointDelta);
    title->setFont(font);
    return title;
}

// A heading over its recorder; every recorder starts where the others do.
QVBoxLayout* section(QLabel* heading, ShortcutRecorder* recorder)
{
    heading->setBuddy(recorder);
    recorder->setPurpose(heading->text()); // in the recorder's name, after what its field shows
    auto* column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(heading);
    column->addWidget(recorder);
    return column;
}

} // namespace

ShortcutsView::ShortcutsView(ShortcutRegistry& registry, UserDefaults& defaults, QWidget* parent)
    : QWidget(parent)
    , m_defaults(defaults)
{
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(20);

    QLabel* title = label(tr("Keyboard Shortcuts"), 8, this);
    title->setContentsMargins(0, 0, 0, 10);
    layout->addWidget(title);

    // The fix recorder gets an empty change handler, so nothing in this view writes a preference
    // for it.
    m_fix = new ShortcutRecorder(&registry, ShortcutName::fix, {}, this);
    m_fix->setDefaults(&m_defaults);
    layout->addLayout(section(label(tr("Fix current line"), 1, this), m_fix));

    m_promptPicker = new ShortcutRecorder(
        &registry, ShortcutName::popupFixer,
        [this](const std::optional<Shortcut>& shortcut) {
        // A cleared recording removes the entry instead of storing an empty array, and it returns
        // before the menu rebuild below.
        if (!shortcut) {
            m_defaults.remove(SettingsKeys::customShortcut);
            return;
        }
        m_defaults.setStringArray(SettingsKeys::customShortcut, ShortcutSymbols::shortcutToArray(*shortcut));
        // m_shell stays null until setShell is called; the preference is still written then, but
        // the menu is not rebuilt.
        if (m_shell)
            m_shell->rebuildMenu();
        },
        this);
    m_promptPicker->setDefaults(&m_defaults);
    // Only keys that read back from "customShortcut" may be recorded here.
    m_promptPicker->setKeyFilter(&RecordedShortcut::promptPickerRefusal);
    layout->addLayout(section(label(tr("Open prompt picker"), 1, this), m_promptPicker));
    layout->addStretch(1);
}
