/*
 * Connects the registry's named global shortcuts and the hold-key monitor to the ShortcutActions,
 * and keeps the registry's per-name entries in UserDefaults. The constructor sets that storage,
 * listens for combinations other applications hold, applies the push-to-talk switch and defines
 * the three names with their defaults. setupAllShortcuts then restarts the hold-key monitor,
 * re-registers the handlers after applying "voiceShortcut", and applies "customShortcut". Every
 * handler only queues its action with a zero-delay timer, so actions run from the event loop after
 * the key event returns. m_voiceKeyDown pairs hold-key presses with releases, and
 * m_pushToTalkSuspended decides whether "HoldToTranscribe" stays enabled.
 */
#include "ShortcutsController.h"

#include "HoldKeyMonitor.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "UserDefaults.h"
#include "VoiceKeyChoice.h"
#include "SettingsKeys.h"

#include <QTimer>

namespace {

const QString kCustomShortcut = SettingsKeys::customShortcut;
const QString kVoiceShortcut = SettingsKeys::voiceShortcut;

// Logs modifier flags as unpadded hex: flags whose toInt() is 72 are written "0x48".
QString flagsText(ShortcutModifiers modifiers) { return QStringLiteral("0x%1").arg(modifiers.toInt(), 0, 16); }

} // namespace

ShortcutsController::ShortcutsController(ShortcutRegistry& registry, HoldKeyMonitor* holdKey, UserDefaults& defaults,
    ShortcutActions& actions, QObject* parent)
    : QObject(parent)
    , m_registry(registry)
    , m_holdKey(holdKey)
    , m_defaults(defaults)
    , m_actions(actions)
{
    // The lambdas capture a pointer to the referenced defaults, so the registry's later reads and
    // writes of its per-name arrays go to the same store the controller holds.
    UserDefaults* store = &m_defaults;
    m_registry.setStorage({
        [store](const QString& key) { return store->stringArray(key); },
        [store](const QString& key, const QStringList& symbols) { store->setStringArray(key, symbols); },
    });
    // Connected before the names are defined, since the first grabs already report; the notice is
    // queued so that whoever shows it can connect right after construction.
    connect(&m_registry, &ShortcutRegistry::shortcutUnavailable, this,
        [this](const QString& name, const Shortcut& shortcut) {
        // A back-end that can take no shortcut at all (no X11 display) is told to the user once, by
        // the application's start, not once per name here.
        if (!m_registry.errorString().isEmpty())
            return;
        // purpose() turns the registry name into its readable label, so the notice names the
        // action rather than "PopupFixer".
        const QString message = tr(
            "%1 (%2) is already used by another application. Choose another shortcut in the settings.")
                                    .arg(ShortcutSymbols::displayText(shortcut), purpose(name));
        // The message is captured by value, because the timer fires after this handler has
        // returned.
        queue([this, message] { emit shortcutProblem(message); });
    });
    // m_pushToTalkSuspended starts false, so this enables "HoldToTranscribe" before it is defined.
    followPushToTalkSwitch();
    // The defaults are Option+S, Option+J and Option+T; "customShortcut" and "voiceShortcut"
    // replace the last two at each installation.
    m_registry.define(ShortcutName::fix, Shortcut(Qt::Key_S, ShortcutModifier::Option));
    m_registry.define(ShortcutName::popupFixer, Shortcut(Qt::Key_J, ShortcutModifier::Option));
    m_registry.define(ShortcutName::holdToTranscribe, Shortcut(Qt::Key_T, ShortcutModifier::Option));
}

// Any name other than the three comes back unchanged, so a notice still names something.
QString ShortcutsController::purpose(const QString& name)
{
    if (name == ShortcutName::fix)
        return tr("Fix current line");
    if (name == ShortcutName::popupFixer)
        return tr("Open prompt picker");
    if (name == ShortcutName::holdToTranscribe)
        return tr("Hold for voice mode");
    return name;
}

QString ShortcutsController::heldBy(const Shortcut& shortcut, const QString& name, const ShortcutRegistry& registry,
    const UserDefaults* defaults)
{
    // Parses a stored array with the walk that matches its key. A null defaults pointer, a missing
    // or empty array, or a walk that finds no key gives nullopt, and nullopt never equals a
    // shortcut, so that check never matches.
    const auto stored = [defaults](const QString& key, bool promptPicker) -> std::optional<Shortcut> {
        const std::optional<QStringList> symbols = defaults ? defaults->stringArray(key) : std::nullopt;
        if (!symbols || symbols->isEmpty())
            return std::nullopt;
        const ShortcutSymbols::TableWalk walk = promptPicker ? ShortcutSymbols::walkPromptPickerArray(*symbols)
                                                             : ShortcutSymbols::walkPushToTalkArray(*symbols);
        return walk.key ? std::optional<Shortcut>(Shortcut(*walk.key, walk.modifiers)) : std::nullopt;
    };
    // The first match in the fixed order fix, PopupFixer, HoldToTranscribe wins. Example:
    // recording Option+S for "PopupFixer" skips that name, finds Option+S on "fix" in the registry
    // and returns "fix".
    for (const QString& other : allNames()) {
        if (other == name)
            continue;
        if (registry.shortcut(other) == shortcut)
            return other;
        // A stored array is checked only for the name it feeds, since it replaces that name's
        // combination at the next installation.
        if (other == ShortcutName::popupFixer && stored(kCustomShortcut, true) == shortcut)
            return other;
        if (other == ShortcutName::holdToTranscribe && stored(kVoiceShortcut, false) == shortcut)
            return other;
    }
    return {};
}

ShortcutsController::~ShortcutsController()
{
    // The registry outlives us: leave no handler that points here.
    m_registry.removeAllHandlers();
}

// The controller is the timer's context, so queued work is dropped if the controller is destroyed
// before the next event-loop pass.
void ShortcutsController::queue(std::function<void()> work) { QTimer::singleShot(0, this, std::move(work)); }

void ShortcutsController::setupAllShortcuts()
{
    qCInfo(lcShortcuts) << "Setting up Fn key monitor";
    setupFnKeyMonitor();
    qCInfo(lcShortcuts) << "Setting up hold-to-transcribe monitor";
    setupKeyboardShortcuts();
    // Runs after setupKeyboardShortcuts, so the prompt picker's stored combination is applied once
    // the handlers are registered again.
    applyCustomShortcut();
}

void ShortcutsController::setupKeyboardShortcuts()
{
    // Clearing first makes a repeated installation replace the four handlers rather than add to
    // them.
    m_registry.removeAllHandlers();
    applyVoiceShortcut();

    // The prompt picker and fix act on release; push-to-talk needs both edges to start and stop
    // dictation.
    m_registry.onKeyUp(ShortcutName::popupFixer, [this] { queue([this] { m_actions.openPromptPicker(); }); });
    m_registry.onKeyDown(ShortcutName::holdToTranscribe, [this] {
        queue([this] {
            // The key-down records in the defaults that hold-to-transcribe was used before passing
            // the press on.
            m_defaults.setBool(SettingsKeys::isHoldToTranscribeEnabled, true);
            qCInfo(lcShortcuts) << "Hold-to-transcribe key down";
            m_actions.holdToTranscribeKeyDown();
        });
    });
    m_registry.onKeyUp(ShortcutName::holdToTranscribe,
        [this] { queue([this] { m_actions.holdToTranscribeKeyUp(); }); });
    m_registry.onKeyUp(ShortcutName::fix, [this] { queue([this] { m_actions.fixCurrentLine(); }); });
}

void ShortcutsController::applyVoiceShortcut()
{
    // A value of another type counts as absent.
    const std::optional<QStringList> symbols = m_defaults.stringArray(kVoiceShortcut);
    // A missing array or ["fn"] means push-to-talk is the hold key alone, so the name loses its
    // combination.
    if (!symbols || ShortcutSymbols::isFnArray(*symbols)) {
        // Push-to-talk is the hold key alone.
        m_registry.setShortcut(ShortcutName::holdToTranscribe, std::nullopt);
        return;
    }
    // An empty array, or one with no key, leaves the current combination as it is, unlike a
    // missing array.
    if (symbols->isEmpty())
        return;
    const ShortcutSymbols::TableWalk walk = ShortcutSymbols::walkPushToTalkArray(*symbols);
    if (!walk.key)
        return;
    qCInfo(lcShortcuts).noquote() << "Setting hold-to-transcribe shortcut to:"
                                  << ShortcutSymbols::tokenForKey(*walk.key) << flagsText(walk.modifiers);
    m_registry.setShortcut(ShortcutName::holdToTranscribe, Shortcut(*walk.key, walk.modifiers));
}

void ShortcutsController::applyCustomShortcut()
{
    const std::optional<QStringList> symbols = m_defaults.stringArray(kCustomShortcut);
    // A missing or empty array keeps whatever "PopupFixer" holds: the Option+J default or the last
    // combination applied.
    if (!symbols || symbols->isEmpty())
        return;
    qCInfo(lcShortcuts).noquote() << "customShortcut:" << symbols->join(QLatin1Char(' '));
    const ShortcutSymbols::TableWalk walk = ShortcutSymbols::walkPromptPickerArray(*symbols);
    if (!walk.key) {
        qCInfo(lcShortcuts) << "no key to use";
        return;
    }
    // The registry refuses a key without modifier (and says so): that key stays with the other applications.
    if (m_registry.setShortcut(ShortcutName::popupFixer, Shortcut(*walk.key, walk.modifiers)))
        qCInfo(lcShortcuts).noquote() << "Custom shortcut set for popup fixer to "
                + ShortcutSymbols::tokenForKey(*walk.key) + " with modifiers " + flagsText(walk.modifiers);
}

void ShortcutsController::setupFnKeyMonitor()
{
    // With no monitor, push-to-talk works only through the "HoldToTranscribe" shortcut.
    if (!m_holdKey)
        return;
    // Connects only once, because setupAllShortcuts may run again and a second connection would
    // pass on each press twice.
    if (!m_holdKeyConnected) {
        m_holdKeyConnected = true;
        connect(m_holdKey, &HoldKeyMonitor::pressed, this, [this] { onHoldKey(true); });
        connect(m_holdKey, &HoldKeyMonitor::released, this, [this] { onHoldKey(false); });
        connect(m_holdKey, &HoldKeyMonitor::chordDetected, this, [this] {
            // A chord is passed on only while a forwarded hold-key press has not yet been
            // released.
            if (m_voiceKeyDown)
                queue([this] { m_actions.voiceKeyChord(); });
        });
    }
    // Stopping first makes each call a restart. A failed start falls through to the reporting
    // below.
    m_holdKey->stop();
    if (m_holdKey->start())
        return;
    // Without any global keys at all (no X11 display) the start has told the user already.
    if (!m_registry.errorString().isEmpty()) {
        qCDebug(lcShortcuts).noquote() << "Push-to-talk is unavailable:" << m_holdKey->errorString();
        return;
    }
    qCWarning(lcShortcuts).noquote() << "Push-to-talk with" << m_holdKey->keyName()
                                     << "is unavailable:" << m_holdKey->errorString();
    // The user is told only when the hold key is the chosen voice key; otherwise the warning goes
    // only to the log.
    if (VoiceKeyChoice::holdKeyEnabled(m_defaults))
        emit shortcutProblem(
            tr("Holding %1 to dictate does not work here: %2").arg(m_holdKey->keyName(), m_holdKey->errorString()));
}

void ShortcutsController::onHoldKey(bool pressed)
{
    // A press counts only while the hold key is switched on; its release always follows it, so a
    // dictation never outlives the key because the setting changed in between.
    if (pressed) {
        // A repeated press while already down is dropped. Example: a press with the hold key on
        // sets m_voiceKeyDown and passes true; the user switches the hold key off; the release
        // still passes false and clears the flag.
        if (m_voiceKeyDown || !VoiceKeyChoice::holdKeyEnabled(m_defaults))
            return;
    } else if (!m_voiceKeyDown) {
        return;
    }
    m_voiceKeyDown = pressed;
    queue([this, pressed] { m_actions.handleVoiceKey(pressed); });
}

void ShortcutsController::setEnabled(const QStringList& names, bool enabled)
{
    QStringList others = names;
    // removeAll returns how many entries it took out, so a name listed twice still counts once.
    // The other names go straight to the registry.
    const bool pushToTalk = others.removeAll(ShortcutName::holdToTranscribe) > 0;
    if (enabled)
        m_registry.enable(others);
    else
        m_registry.disable(others);
    if (!pushToTalk)
        return;
    // Kept in a flag so that followPushToTalkSwitch, also called at construction, applies the same
    // state to the registry name.
    m_pushToTalkSuspended = !enabled;
    followPushToTalkSwitch();
    if (m_holdKey) {
        if (enabled)
            m_holdKey->resume();
        else
            m_holdKey->suspend();
    }
}

void ShortcutsController::followPushToTalkSwitch()
{
    // A recorded push-to-talk shortcut dictates beside the hold key: the voice-mode choice turns
    // only the hold key on or off (onHoldKey), never a shortcut the user recorded.
    if (!m_pushToTalkSuspended)
        m_registry.enable({ShortcutName::holdToTranscribe});
    else
        m_registry.disable({ShortcutName::holdToTranscribe});
}

std::optional<QString> ShortcutsController::displayText(const QString& name) const
{
    // Nothing comes back when the registry holds no combination, for example "HoldToTranscribe"
    // after "voiceShortcut" chose the hold key.
    const std::optional<Shortcut> shortcut = m_registry.shortcut(name);
    if (!shortcut)
        return std::nullopt;
    return ShortcutSymbols::displayText(*shortcut);
}
