#pragma once

#include "AccessibilityService.h"
#include "HoldKeyMonitor.h"
#include "InputSource.h"
#include "KeySynthesizer.h"
#include "ShortcutRegistry.h"
#include "WindowSystem.h"

#include <QString>

// Stand-ins for the desktop-wide facilities in a session that cannot give them (no X11 display:
// a Wayland session without XWayland, or the offscreen platform). Each does nothing, answers
// "unavailable" with the reason it was made with, and keeps the promise of its interface: answers
// that the interface delivers later are delivered later here too, never inside the call.

class NullShortcutRegistry final : public ShortcutRegistry {
    Q_OBJECT
public:
    explicit NullShortcutRegistry(const QString& reason, QObject* parent = nullptr);

protected:
    bool grab(const Shortcut&) override { return false; }
    void ungrab(const Shortcut&) override {}
};

class NullHoldKeyMonitor final : public HoldKeyMonitor {
    Q_OBJECT
public:
    explicit NullHoldKeyMonitor(const QString& reason, QObject* parent = nullptr);
    bool start() override { return false; }
    bool isRunning() const override { return false; }
};

class NullWindowSystem final : public WindowSystem {
public:
    explicit NullWindowSystem(const QString& reason)
        : m_reason(reason)
    {
    }
    bool isAvailable() const override { return false; }
    QString errorString() const override { return m_reason; }
    std::optional<WindowInfo> activeWindow() override { return std::nullopt; }
    quint64 activeWindowId() override { return 0; }
    bool windowExists(quint64) override { return false; }
    void activate(quint64 window, std::function<void(bool activated)> done) override;
    void showOnAllDesktops(quint64) override {}
    void takeKeyboardFocus(quint64) override {}
    void setTakesFocus(quint64, bool) override {}
    // Without a compositor known to be there, panels are cut to their shape.
    bool hasCompositingManager() override { return false; }
    QList<WindowInfo> applicationWindows() override { return {}; }

private:
    QString m_reason;
};

class NullKeySynthesizer final : public KeySynthesizer {
public:
    explicit NullKeySynthesizer(const QString& reason)
        : m_reason(reason)
    {
    }
    bool isAvailable() const override { return false; }
    QString errorString() const override { return m_reason; }
    void sendChord(Chord chord, bool terminal, quint64 target, std::function<void(Result)> done) override;

private:
    QString m_reason;
};

class NullAccessibility final : public AccessibilityService {
public:
    void selectedText(qint64 pid, std::function<void(const Selection&)> done) override;
    void windowTree(const WindowInfo& window,
        std::function<void(const std::optional<AccessibilityElementInfo>&)> done) override;
    bool enable() override { return false; }
};

class NullInputSource final : public InputSource {
public:
    QString currentName() override { return {}; }
};
