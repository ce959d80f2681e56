/*
 * Defines the categories the header declares, each under its area's name. It also shortens key
 * lists for log lines.
 */
#include "Logging.h"

Q_LOGGING_CATEGORY(lcDefaults, "quillo.settings")
Q_LOGGING_CATEGORY(lcShortcuts, "quillo.shortcuts")
Q_LOGGING_CATEGORY(lcInstance, "quillo.instance")
Q_LOGGING_CATEGORY(lcKeys, "quillo.x11")
Q_LOGGING_CATEGORY(lcWindows, "quillo.x11")
Q_LOGGING_CATEGORY(lcSecrets, "quillo.secrets")
Q_LOGGING_CATEGORY(lcAtspi, "quillo.atspi")
Q_LOGGING_CATEGORY(lcAudioInput, "quillo.voice.input")
Q_LOGGING_CATEGORY(lcClipboard, "quillo.clipboard")
Q_LOGGING_CATEGORY(lcAutostart, "quillo.autostart")
Q_LOGGING_CATEGORY(lcKeyCodes, "quillo.keys", QtInfoMsg) // detail off by default
Q_LOGGING_CATEGORY(lcText, "quillo.text")
Q_LOGGING_CATEGORY(lcSession, "quillo.session")
Q_LOGGING_CATEGORY(lcPanels, "quillo.panels")
Q_LOGGING_CATEGORY(lcPrompts, "quillo.prompts")
Q_LOGGING_CATEGORY(lcFix, "quillo.fix")
Q_LOGGING_CATEGORY(lcEditorHost, "quillo.editor")
Q_LOGGING_CATEGORY(lcVoice, "quillo.voice")
Q_LOGGING_CATEGORY(lcPushToTalk, "quillo.voice.ptt")
Q_LOGGING_CATEGORY(lcOnboarding, "quillo.onboarding")
Q_LOGGING_CATEGORY(lcPractice, "quillo.onboarding.practice")
Q_LOGGING_CATEGORY(lcMain, "quillo.main")
Q_LOGGING_CATEGORY(lcApp, "quillo.app")
Q_LOGGING_CATEGORY(lcUpdate, "quillo.update")
Q_LOGGING_CATEGORY(lcBridge, "quillo.analytics")

QString keysForLog(const QStringList& keys)
{
    // At most three keys are shown, each cut to 40 characters plus an ellipsis, then a count of
    // the rest: five keys give "k1, k2, k3 and 2 more".
    QStringList shown;
    for (const QString& key : keys.mid(0, 3))
        shown << (key.size() > 40 ? key.left(40) + QStringLiteral("…") : key);
    QString text = shown.join(QStringLiteral(", "));
    if (keys.size() > 3)
        text += QStringLiteral(" and %1 more").arg(keys.size() - 3);
    return text;
}
