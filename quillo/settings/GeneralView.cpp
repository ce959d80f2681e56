/*
 * Builds the general options card and keeps its choices in step with UserDefaults and the
 * platform: launch at login, the GPT-4 choice and the voice key. The voice key is a pair of radio
 * buttons that store isFnKeyEnabled, plus a recorder that edits the registry's holdToTranscribe
 * shortcut and saves it as symbols under voiceShortcut. showVoiceMode redraws both choices from
 * m_useCustomShortcut and the stored symbols, and it runs again whenever voiceShortcut changes.
 * Each show rereads launch at login from disk, applies the one-time hold-key default and loads the
 * stored shortcut back into the registry.
 */
#include "GeneralView.h"

#include "LaunchAtLogin.h"
#include "Logging.h"
#include "RadioButton.h"
#include "SettingsKeys.h"
#include "ShortcutRecorder.h"
#include "ShortcutRegistry.h"
#include "ShortcutSymbols.h"
#include "ShortcutsController.h"
#include "SymbolIcons.h"
#include "UserDefaults.h"
#include "VoiceKeyChoice.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QVBoxLayout>

GeneralView::GeneralView(ShortcutRegistry& registry, LaunchAtLogin& launchAtLogin, UserDefaults& defaults,
    const QString& holdKeyName, QWidget* parent)
    : QFrame(parent)
    , m_holdKeyName(holdKeyName)
    , m_registry(registry)
    , m_launch(launchAtLogin)
    , m_defaults(defaults)
{
    // The mode is the opposite of the stored hold-key flag and is read only here. After this, the
    // field changes only through setVoiceMode and the one-time default.
    m_useCustomShortcut = !VoiceKeyChoice::holdKeyEnabled(m_defaults);

    setObjectName(QStringLiteral("generalOptions"));
    // Lets the style sheet's background and rounded corners be painted for this frame, which is
    // named so that the rule matches it alone.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#generalOptions { background: palette(alternate-base); border-radius: 12px; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);

    m_launchAtLogin = new QCheckBox(tr("Launch at login"), this);
    m_launchAtLogin->setIcon(SymbolIcons::icon(QStringLiteral("power"), QColor(0x00, 0x7A, 0xFF)));
    layout->addWidget(m_launchAtLogin);
    // Why a change did not happen (a read-only entry, a folder that cannot be written), heard too.
    m_launchError = new NoticeLabel(QString(), this);
    m_launchError->setObjectName(QStringLiteral("launchAtLoginError"));
    m_launchError->setWordWrap(true);
    m_launchError->setTextFormat(Qt::PlainText);
    m_launchError->setStyleSheet(QStringLiteral("color: #d33;"));
    // Starts hidden and empty; only changeLaunchAtLogin passes it a message.
    m_launchError->hide();
    layout->addWidget(m_launchError);
    // Filled before the toggled connection is made. Its signal blocker also keeps every later
    // refresh from calling changeLaunchAtLogin.
    showLaunchAtLogin();
    connect(m_launchAtLogin, &QCheckBox::toggled, this, &GeneralView::changeLaunchAtLogin);

    m_gpt4 = new QCheckBox(tr("Use GPT-4 (Mini is default)"), this);
    m_gpt4->setIcon(SymbolIcons::icon(QStringLiteral("brain"), QColor(0xAF, 0x52, 0xDE)));
    // Unchecked when the key was never stored. Each toggle writes straight back to the defaults.
    m_gpt4->setChecked(m_defaults.boolValue(SettingsKeys::isGPT4Selected, false));
    connect(m_gpt4, &QCheckBox::toggled, this,
        [this](bool on) { m_defaults.setBool(SettingsKeys::isGPT4Selected, on); });
    layout->addWidget(m_gpt4);

    auto* voice = new QVBoxLayout;
    voice->setSpacing(12);
    auto* header = new QLabel(tr("Voice Mode"), this);
    QFont headerFont = header->font();
    headerFont.setBold(true);
    header->setFont(headerFont);
    auto* headerRow = new QHBoxLayout;
    headerRow->setSpacing(6);
    auto* headerIcon = new QLabel(this);
    headerIcon->setPixmap(
        SymbolIcons::pixmap(QStringLiteral("waveform"), QColor(0x34, 0xC7, 0x59), 16, devicePixelRatioF()));
    headerRow->addWidget(headerIcon);
    headerRow->addWidget(header, 1);
    voice->addLayout(headerRow);
    auto* choices = new QVBoxLayout;
    choices->setSpacing(8);
    choices->setContentsMargins(4, 0, 0, 0);
    // Alt+H and Alt+C choose from the keyboard, wherever the focus is in the window.
    m_holdKeyChoice = new RadioButton(QString(), this);
    m_customChoice = new RadioButton(QString(), this);
    // The group makes the two choices exclusive. It is also the object on which RadioButton
    // carries its animation flag during a click.
    auto* group = new QButtonGroup(this);
    group->addButton(m_holdKeyChoice);
    group->addButton(m_customChoice);
    choices->addWidget(m_holdKeyChoice);
    auto* custom = new QVBoxLayout;
    custom->setSpacing(4);
    custom->addWidget(m_customChoice);

    // The recorder edits the registry's holdToTranscribe entry. This callback also saves each new
    // shortcut as a symbol array under voiceShortcut, which emits UserDefaults::changed and
    // relabels both choices.
    m_recorder = new ShortcutRecorder(
        &m_registry, ShortcutName::holdToTranscribe,
        [this](const std::optional<Shortcut>& shortcut) {
        // Cleared: the recorder already took the shortcut out of the registry.
        if (!shortcut)
            return;
        const QStringList symbols = ShortcutSymbols::shortcutToArray(*shortcut);
        qCInfo(lcShortcuts).noquote() << "DEBUG: Saving voice shortcut:" << symbols.join(QLatin1Char(' '));
        m_defaults.setStringArray(SettingsKeys::voiceShortcut, symbols);
        },
        this);
    m_recorder->setDefaults(&m_defaults);
    m_recorder->setPurpose(tr("Custom voice shortcut"));
    // Only keys that read back from "voiceShortcut" may be recorded here.
    m_recorder->setKeyFilter([](const Shortcut& shortcut) {
        // The shortcut is turned into symbols and walked back. The filter returns an empty string
        // when the walk gives back the same key, and the hint text otherwise, so only keys that
        // survive storage get the empty result.
        const auto walk = ShortcutSymbols::walkPushToTalkArray(ShortcutSymbols::shortcutToArray(shortcut));
        return walk.key == shortcut.key ? QString()
                                        : tr("Use a letter, an arrow, Return, Backspace, Tab or Space for dictation");
    });
    auto* indented = new QVBoxLayout;
    // Indents the recorder 24 px so it sits under the custom choice's label.
    indented->setContentsMargins(24, 0, 0, 0);
    indented->addWidget(m_recorder);
    custom->addLayout(indented);
    choices->addLayout(custom);
    voice->addLayout(choices);
    layout->addLayout(voice);

    // Both rows name the recorded shortcut, which dictates whichever row is chosen.
    connect(&m_defaults, &UserDefaults::changed, this, [this](const QString& key) {
        if (key == SettingsKeys::voiceShortcut)
            showVoiceMode();
    });
    connect(m_holdKeyChoice, &QRadioButton::clicked, this, [this] { setVoiceMode(false); });
    connect(m_customChoice, &QRadioButton::clicked, this, [this] { setVoiceMode(true); });
    // Checks the choice read from the defaults above and fills both labels.
    showVoiceMode();
}

void GeneralView::setVoiceMode(bool useCustomShortcut)
{
    // Only the mode and its stored flag change. The recorded shortcut, the stored symbols and the
    // registry entry stay as they are.
    m_useCustomShortcut = useCustomShortcut;
    m_defaults.setBool(SettingsKeys::isFnKeyEnabled, !useCustomShortcut);
    qCInfo(lcShortcuts) << "Voice key chosen:" << (useCustomShortcut ? "custom shortcut" : "hold key");
    showVoiceMode();
}

void GeneralView::showVoiceMode()
{
    m_holdKeyChoice->setChecked(!m_useCustomShortcut);
    m_customChoice->setChecked(m_useCustomShortcut);
    const std::optional<QStringList> symbols = m_defaults.stringArray(SettingsKeys::voiceShortcut);
    // A missing array, or one that isFnArray accepts, gives an empty walk. No key is then named,
    // and both labels fall back to their short forms.
    const ShortcutSymbols::TableWalk walk = symbols && !ShortcutSymbols::isFnArray(*symbols)
        ? ShortcutSymbols::walkPushToTalkArray(*symbols)
        : ShortcutSymbols::TableWalk{};
    // When the walk yields a key, its display text with the walked modifiers fills both labels:
    // the hold choice reads "Hold X or press Y" and the custom choice adds Y in brackets.
    const QString recorded = walk.key ? ShortcutSymbols::displayText(Shortcut(*walk.key, walk.modifiers)) : QString();
    if (recorded.isEmpty()) {
        m_holdKeyChoice->setText(tr("&Hold %1 to dictate").arg(m_holdKeyName));
        m_customChoice->setText(tr("Use &custom shortcut"));
    } else {
        m_holdKeyChoice->setText(tr("&Hold %1 or press %2 to dictate").arg(m_holdKeyName, recorded));
        m_customChoice->setText(tr("Use &custom shortcut only (%1)").arg(recorded));
    }
}

void GeneralView::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    showLaunchAtLogin();
    // restoreVoiceShortcut applies the one-time default first, then writes the stored shortcut to
    // the registry, so both have happened by the time the card is on screen.
    restoreVoiceShortcut();
}

void GeneralView::setFnKeyDefaultIfNeeded()
{
    // Runs its body at most once per set of defaults. After the first run, hasSetFnKeyDefault is
    // true and the early return keeps a later custom choice from being overwritten.
    if (m_defaults.boolValue(SettingsKeys::hasSetFnKeyDefault, false))
        return;
    m_useCustomShortcut = false;
    m_defaults.setBool(SettingsKeys::isFnKeyEnabled, true);
    m_defaults.setBool(SettingsKeys::hasSetFnKeyDefault, true);
    showVoiceMode();
}

void GeneralView::restoreVoiceShortcut()
{
    setFnKeyDefaultIfNeeded();
    const std::optional<QStringList> symbols = m_defaults.stringArray(SettingsKeys::voiceShortcut);
    // With nothing stored, or an empty array, the registry keeps whatever it already has.
    if (!symbols || symbols->isEmpty())
        return;
    // Whichever voice key is chosen: the custom shortcut is only hidden while the hold key is.
    const ShortcutSymbols::TableWalk walk = ShortcutSymbols::walkPushToTalkArray(*symbols);
    if (!walk.key) {
        qCInfo(lcShortcuts) << "The stored voice shortcut has no usable key; left as it is";
        return;
    }
    // The registry gets the key and modifiers back from the stored symbols, even while the hold
    // key is the chosen mode.
    m_registry.setShortcut(ShortcutName::holdToTranscribe, Shortcut(*walk.key, walk.modifiers));
}

void GeneralView::showLaunchAtLogin()
{
    // Blocks toggled, so setting the box from the disk state does not call changeLaunchAtLogin and
    // write the same value back.
    const QSignalBlocker blocker(m_launchAtLogin);
    m_launchAtLogin->setChecked(m_launch.isEnabled());
}

void GeneralView::changeLaunchAtLogin(bool enabled)
{
    // A non-empty result is treated as a failure and logged. The result goes to the notice either
    // way, so an empty one after an earlier error replaces that error's text.
    const QString error = m_launch.setEnabled(enabled);
    if (!error.isEmpty())
        qCWarning(lcApp) << "Launch at login could not be changed";
    m_launchError->setMessage(error);
    // What is on disk now, whatever was asked.
    showLaunchAtLogin();
}
