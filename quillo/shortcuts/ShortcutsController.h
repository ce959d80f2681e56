#pragma once

#include "ShortcutService.h"
#include "Shortcut.h"

#include <QObject>
#include <QPointer>
#include <functional>


class HoldKeyMonitor;
class ShortcutRegistry;
class UserDefaults;

// The three named global shortcuts.
namespace ShortcutName {
inline const QString fix = QStringLiteral("fix");
inline const QString popupFixer = QStringLiteral("PopupFixer");
inline const QString holdToTranscribe = QStringLiteral("HoldToTranscribe");
} // namespace ShortcutName

// What the presses do: the shell implements it. Calls come from the event loop, never from inside
// the key event.
class ShortcutActions {
public:
    virtual ~ShortcutActions() = default;
    virtual void openPromptPicker() = 0;           // "PopupFixer" released
    virtual void fixCurrentLine() = 0;             // "fix" released
    virtual void handleVoiceKey(bool pressed) = 0; // the hold key (push-to-talk) down / up
    virtual void holdToTranscribeKeyDown() = 0;    // "HoldToTranscribe" pressed
    virtual void holdToTranscribeKeyUp() = 0;      // "HoldToTranscribe" released
    virtual void voiceKeyChord() = 0;              // another key went down while the hold key was held
};

// Presses that do nothing: for settings views and tests that only need the installation rules.
class NoShortcutActions final : public ShortcutActions {
public:
    void openPromptPicker() override {}
    void fixCurrentLine() override {}
    void handleVoiceKey(bool) override {}
    void holdToTranscribeKeyDown() override {}
    void holdToTranscribeKeyUp() override {}
    void voiceKeyChord() override {}
};

// Installs the global shortcuts and the hold key (the stand-in for Fn) and turns their presses
// into the application's actions. It defines the three names with their defaults (Alt+S, Alt+J,
// Alt+T), keeps the registry's per-name entries in the user defaults, re-derives "PopupFixer"
// from "customShortcut" and "HoldToTranscribe" from "voiceShortcut" on every installation, and
// queues every action on the event loop: handlers never run inside the key event.
class ShortcutsController : public QObject, public ShortcutService {
    Q_OBJECT
public:
    // holdKey may be null (no push-to-talk key monitor then).
    ShortcutsController(ShortcutRegistry& registry, HoldKeyMonitor* holdKey, UserDefaults& defaults,
        ShortcutActions& actions, QObject* parent = nullptr);
    ~ShortcutsController() override;

    // Removes every handler, applies "voiceShortcut" and registers the four handlers.
    void setupKeyboardShortcuts() override;
    // Applies "customShortcut" to "PopupFixer".
    void applyCustomShortcut() override;
    // (Re)starts the hold-key monitor; its presses count while the hold key is chosen (VoiceKeyChoice).
    void setupFnKeyMonitor() override;
    // Disabled names do not fire and give their keys back. Disabling "HoldToTranscribe" also
    // suspends the hold key (both are push-to-talk), enabling it resumes the hold key. Enabled,
    // "HoldToTranscribe" still fires only while it is the chosen voice key ("isFnKeyEnabled" off).
    void setEnabled(const QStringList& names, bool enabled) override;
    std::optional<QString> displayText(const QString& name) const override;

    void setupAllShortcuts() override;

    static QStringList allNames()
    {
        return {ShortcutName::fix, ShortcutName::popupFixer, ShortcutName::holdToTranscribe};
    }
    // "Fix current line", "Open prompt picker", "Hold for voice mode": the one name of each key in
    // every window.
    static QString purpose(const QString& name);
    // The Quillo shortcut other than `name` that holds `shortcut`, or empty when none does: its
    // combination in the registry, or the one stored under "customShortcut" (the prompt picker's)
    // or "voiceShortcut" (push-to-talk's), which take effect at the next installation. One
    // combination held by two names would run both actions on one press.
    static QString heldBy(const Shortcut& shortcut, const QString& name, const ShortcutRegistry& registry,
        const UserDefaults* defaults);

signals:
    // A sentence for the user (a tray notice) when a shortcut cannot work, e.g. because another
    // application holds its keys. Emitted once per name and combination.
    void shortcutProblem(const QString& message);

private:
    void applyVoiceShortcut();
    void followPushToTalkSwitch();
    void onHoldKey(bool pressed);
    void queue(std::function<void()> work);

    ShortcutRegistry& m_registry;
    QPointer<HoldKeyMonitor> m_holdKey;
    UserDefaults& m_defaults;
    ShortcutActions& m_actions;
    bool m_holdKeyConnected = false;
    bool m_voiceKeyDown = false;        // a hold-key press was passed on and its release not yet
    bool m_pushToTalkSuspended = false; // push-to-talk switched off, e.g. while onboarding is open
};
