#pragma once

#include <QLoggingCategory>
#include <QStringList>

// The logging categories, one set per area, declared here once. Every area's detail (debug) is on
// unless a rule such as QT_LOGGING_RULES="quillo.text.debug=false" switches it off; one declared
// with a threshold in Logging.cpp logs its detail only when a rule switches it on.
// Logs carry lengths, counts and ids, never the user's text, prompts or window titles.

// foundation
Q_DECLARE_LOGGING_CATEGORY(lcDefaults) // quillo.settings
// platform back-ends
Q_DECLARE_LOGGING_CATEGORY(lcShortcuts)  // quillo.shortcuts
Q_DECLARE_LOGGING_CATEGORY(lcInstance)   // quillo.instance
Q_DECLARE_LOGGING_CATEGORY(lcKeys)       // quillo.x11
Q_DECLARE_LOGGING_CATEGORY(lcWindows)    // quillo.x11
Q_DECLARE_LOGGING_CATEGORY(lcSecrets)    // quillo.secrets
Q_DECLARE_LOGGING_CATEGORY(lcAtspi)      // quillo.atspi
Q_DECLARE_LOGGING_CATEGORY(lcAudioInput) // quillo.voice.input
Q_DECLARE_LOGGING_CATEGORY(lcClipboard)  // quillo.clipboard
Q_DECLARE_LOGGING_CATEGORY(lcAutostart)  // quillo.autostart
// The key code of each key press heard or grabbed (ours, the hold key's): debug lines only, off
// unless a rule switches them on ("quillo.keys.debug=true"), so that the log tells no typing.
Q_DECLARE_LOGGING_CATEGORY(lcKeyCodes) // quillo.keys
// text services
Q_DECLARE_LOGGING_CATEGORY(lcText) // quillo.text
// session
Q_DECLARE_LOGGING_CATEGORY(lcSession) // quillo.session
// ui
Q_DECLARE_LOGGING_CATEGORY(lcPanels) // quillo.panels
// prompts and the fix road
Q_DECLARE_LOGGING_CATEGORY(lcPrompts)    // quillo.prompts
Q_DECLARE_LOGGING_CATEGORY(lcFix)        // quillo.fix
Q_DECLARE_LOGGING_CATEGORY(lcEditorHost) // quillo.editor
// voice
Q_DECLARE_LOGGING_CATEGORY(lcVoice)      // quillo.voice
Q_DECLARE_LOGGING_CATEGORY(lcPushToTalk) // quillo.voice.ptt
// onboarding
Q_DECLARE_LOGGING_CATEGORY(lcOnboarding) // quillo.onboarding
Q_DECLARE_LOGGING_CATEGORY(lcPractice)   // quillo.onboarding.practice
// shell
Q_DECLARE_LOGGING_CATEGORY(lcMain)   // quillo.main
Q_DECLARE_LOGGING_CATEGORY(lcApp)    // quillo.app
Q_DECLARE_LOGGING_CATEGORY(lcUpdate) // quillo.update
Q_DECLARE_LOGGING_CATEGORY(lcBridge) // quillo.analytics

// A few of the keys, for the log: a garbage file has thousands of "keys" of any length.
QString keysForLog(const QStringList& keys);
