#pragma once

#include "Permissions.h"

#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <vector>

// Accessibility counts as trusted when the desktop's accessibility bus is enabled and the X server
// can take synthesized key events. The bus's state is asked once, asynchronously, and then kept
// from its own change signal: the bus's launcher may not answer (stopped, busy), and no call on the
// GUI thread may wait for it. Linux has no microphone permission: capture is always allowed,
// whether a device exists is checked when a dictation starts.
class LinuxPermissions final : public Permissions {
    Q_OBJECT
public:
    explicit LinuxPermissions(QObject* parent = nullptr);
    ~LinuxPermissions() override;

    bool isAccessibilityTrusted() const override;
    void whenAccessibilityKnown(std::function<void()> done) override;
    MicrophoneStatus microphoneStatus() const override { return MicrophoneStatus::Authorized; }

    // org.a11y.Status IsEnabled as last told (false until the bus has answered).
    bool accessibilityBusEnabled() const { return m_busEnabled; }
    bool accessibilityStateKnown() const { return m_known; }
    static bool xTestAvailable();

private slots:
    void statusPropertiesChanged(const QString& interface, const QVariantMap& changed, const QStringList& invalidated);

private:
    void askBus();
    void known();

    bool m_busEnabled = false;
    bool m_known = false;
    int m_signals = 0; // an answer to a question asked before the latest change signal is stale
    std::vector<std::function<void()>> m_waiting;
};
