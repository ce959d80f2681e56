#pragma once

#include "Clock.h"
#include "FakeAudioInput.h"
#include "FakeShortcutRegistry.h"
#include "FakeTextServices.h"
#include "LaunchAtLogin.h"
#include "MachineId.h"
#include "Permissions.h"
#include "Platform.h"
#include "SecretStore.h"
#include "SingleInstance.h"
#include "SoundOutput.h"
#include "StatusItem.h"

#include <QHash>
#include <QPointer>
#include <QMenu>

#include <vector>

// In-memory stand-ins for every platform facility. They answer like the real ones and keep
// what they were asked, so logic tests can assert on it.

class FakeSecretStore final : public SecretStore {
public:
    void read(const QString& key, ReadCallback done) override;
    void write(const QString& key, const QByteArray& value, WriteCallback done) override;
    void remove(const QString& key, WriteCallback done) override;
    bool isPersistent() const override { return true; }

    QHash<QString, QByteArray> values;
    bool unavailable = false; // every job fails as with no secret service
};

class FakeClock final : public Clock {
public:
    QDateTime now() const override { return current; }
    QDateTime current = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
};

class FakeMachineId final : public MachineId {
public:
    std::optional<QByteArray> rawId() const override { return id; }
    std::optional<QByteArray> id = QByteArray("0123456789abcdef0123456789abcdef");
};

class FakePermissions final : public Permissions {
public:
    bool isAccessibilityTrusted() const override { return trusted; }
    MicrophoneStatus microphoneStatus() const override { return microphone; }
    void whenAccessibilityKnown(std::function<void()> done) override
    {
        if (stateKnown)
            done();
        else
            waiting.push_back(std::move(done));
    }
    // The desktop's first answer arrives.
    void tellKnown()
    {
        stateKnown = true;
        auto calls = std::move(waiting);
        waiting.clear();
        for (auto& done : calls)
            done();
    }
    // The desktop tells a new state, as the accessibility bus's change signal does.
    void tellTrusted(bool now)
    {
        trusted = now;
        emit accessibilityChanged();
    }
    bool trusted = true;
    bool stateKnown = true;
    std::vector<std::function<void()>> waiting;
    MicrophoneStatus microphone = MicrophoneStatus::Authorized;
};

class FakeStatusItem final : public StatusItem {
    Q_OBJECT
public:
    void setIcon(const QIcon& newIcon) override
    {
        icon = newIcon;
        ++iconSets;
    }
    void setMenu(QMenu* menu) override
    {
        currentMenu = menu;
        ++menuSets;
    }
    QMenu* menu() const override { return currentMenu; }
    void show() override { shown = true; }
    QRect geometry() const override { return iconGeometry; }
    bool isHostAvailable() const override { return hostAvailable; }
    void showMessage(const QString&, const QString& message, int shownMs) override
    {
        if (showingMessage)
            ++messagesReplaced;
        messages << message;
        messageTimes << shownMs;
        showingMessage = oneMessageAtATime;
    }
    bool isShowingMessage() const override { return showingMessage; }
    // The message on screen goes (its time is up, or the user closed it).
    void closeMessage()
    {
        showingMessage = false;
        emit messageClosed();
    }
    // A tray host that starts or goes away while the item lives.
    void setHostAvailable(bool available)
    {
        hostAvailable = available;
        emit hostAvailabilityChanged(available);
    }

    QIcon icon;
    QRect iconGeometry; // unknown, as a StatusNotifier host leaves it
    QStringList messages;
    QList<int> messageTimes; // how long each message was to stay, in ms
    // A tray host without a notification service: one balloon, which a next message replaces.
    bool oneMessageAtATime = false;
    bool showingMessage = false;
    int messagesReplaced = 0; // while on screen, before their time
    QPointer<QMenu> currentMenu;
    int iconSets = 0;
    int menuSets = 0;
    bool shown = false;
    bool hostAvailable = true;
};

class FakeStatusItemFactory final : public StatusItemFactory {
public:
    std::unique_ptr<StatusItem> create() override;
    QList<QPointer<FakeStatusItem>> created;
    bool hostAvailable = true;
};

class FakeSingleInstance final : public SingleInstance {
    Q_OBJECT
public:
    Claim claim(const QStringList& arguments, int) override
    {
        sent << arguments;
        return outcome;
    }
    bool listen() override { return listening = true; }
    void quitting(int endsWithinMs) override
    {
        listening = false;
        quittingWithinMs = endsWithinMs;
    }
    QString errorString() const override
    {
        return outcome == Claim::Failed ? QStringLiteral("fake failure") : QString();
    }

    Claim outcome = Claim::Primary; // HandedOver: as if another Quillo ran
    bool listening = false;
    int quittingWithinMs = -1; // -1: not quitting
    QList<QStringList> sent;
};

class FakeSoundOutput final : public SoundOutput {
public:
    void preload(const QUrl& source) override { preloaded << source; }
    bool play(const QUrl& source, float) override
    {
        played << source;
        return playable;
    }
    // What was played, by file name without its extension ("start_sound").
    QStringList playedNames() const;

    QList<QUrl> preloaded;
    QList<QUrl> played;
    bool playable = true; // false: every sound fails as an undecodable file would
};

class FakeLaunchAtLogin final : public LaunchAtLogin {
public:
    bool isEnabled() const override { return enabled; }
    QString setEnabled(bool on) override
    {
        requests << on;
        if (!failure.isEmpty())
            return failure;
        enabled = on;
        return {};
    }

    bool enabled = false;
    QString failure; // set: every change fails with it, as with a folder that cannot be written
    QList<bool> requests;
};

// A Platform whose every member is a fake, with typed access to each.
struct FakePlatform : Platform {
    FakePlatform();
    FakeSecretStore& secrets() { return static_cast<FakeSecretStore&>(*secretStore); }
    FakeClock& fakeClock() { return static_cast<FakeClock&>(*clock); }
    FakeMachineId& fakeMachineId() { return static_cast<FakeMachineId&>(*machineId); }
    FakeStatusItemFactory& fakeStatusItems() { return static_cast<FakeStatusItemFactory&>(*statusItems); }
    FakePermissions& fakePermissions() { return static_cast<FakePermissions&>(*permissions); }
    FakeSingleInstance& fakeSingleInstance() { return static_cast<FakeSingleInstance&>(*singleInstance); }
    FakeAudioInputFactory& fakeAudioInputs() { return static_cast<FakeAudioInputFactory&>(*audioInputs); }
    FakeSoundOutput& fakeSoundOutput() { return static_cast<FakeSoundOutput&>(*soundOutput); }
    FakeShortcutRegistry& fakeShortcuts() { return static_cast<FakeShortcutRegistry&>(*shortcuts); }
    FakeHoldKeyMonitor& fakeHoldKeyMonitor() { return static_cast<FakeHoldKeyMonitor&>(*holdKeyMonitor); }
    FakeWindowSystem& fakeWindows() { return static_cast<FakeWindowSystem&>(*windows); }
    FakeKeySynthesizer& fakeKeys() { return static_cast<FakeKeySynthesizer&>(*keys); }
    FakeClipboardService& fakeClipboard() { return static_cast<FakeClipboardService&>(*clipboard); }
    FakeAccessibility& fakeAccessibility() { return static_cast<FakeAccessibility&>(*accessibility); }
    FakeInputSource& fakeInputSource() { return static_cast<FakeInputSource&>(*inputSource); }
    FakeLaunchAtLogin& fakeLaunchAtLogin() { return static_cast<FakeLaunchAtLogin&>(*launchAtLogin); }
};
