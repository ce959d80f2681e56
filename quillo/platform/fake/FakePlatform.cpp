/*
 * Implements the fakes whose behaviour needs more than a field: the secret store answers through
 * zero-delay timers, factories record what they make, the sound fake reduces played URLs to names,
 * and the platform constructor wires the fakes together.
 */
#include "FakePlatform.h"

#include <QFileInfo>
#include <QTimer>

// Answers are queued like the real service's, never delivered inside the call.
void FakeSecretStore::read(const QString& key, ReadCallback done)
{
    // Unavailable outweighs contents; a missing key answers NotFound with an empty value.
    const Status status = unavailable ? Status::Unavailable : values.contains(key) ? Status::Ok : Status::NotFound;
    const QByteArray value = values.value(key);
    // Status and value are captured now, so a write before the timer fires does not change this
    // answer.
    QTimer::singleShot(0, [done, status, value] { done(status, value); });
}

void FakeSecretStore::write(const QString& key, const QByteArray& value, WriteCallback done)
{
    if (!unavailable)
        values.insert(key, value);
    const Status status = unavailable ? Status::Unavailable : Status::Ok;
    QTimer::singleShot(0, [done, status] {
        if (done)
            done(status);
    });
}

void FakeSecretStore::remove(const QString& key, WriteCallback done)
{
    if (!unavailable)
        values.remove(key);
    const Status status = unavailable ? Status::Unavailable : Status::Ok;
    QTimer::singleShot(0, [done, status] {
        if (done)
            done(status);
    });
}

std::unique_ptr<StatusItem> FakeStatusItemFactory::create()
{
    auto item = std::make_unique<FakeStatusItem>();
    item->hostAvailable = hostAvailable;
    created << item.get();
    return item;
}

QStringList FakeSoundOutput::playedNames() const
{
    QStringList names;
    // completeBaseName drops only the last suffix: a source with path /sounds/start_sound.wav
    // gives "start_sound".
    for (const QUrl& source : played)
        names << QFileInfo(source.path()).completeBaseName();
    return names;
}

FakePlatform::FakePlatform()
{
    secretStore = std::make_unique<FakeSecretStore>();
    clock = std::make_unique<FakeClock>();
    machineId = std::make_unique<FakeMachineId>();
    statusItems = std::make_unique<FakeStatusItemFactory>();
    permissions = std::make_unique<FakePermissions>();
    singleInstance = std::make_unique<FakeSingleInstance>();
    audioInputs = std::make_unique<FakeAudioInputFactory>();
    soundOutput = std::make_unique<FakeSoundOutput>();
    shortcuts = std::make_unique<FakeShortcutRegistry>();
    holdKeyMonitor = std::make_unique<FakeHoldKeyMonitor>();
    // Kept typed until the key, shortcut and hold-key fakes are wired to it; moved into windows
    // first, fakeWindows would be empty. Those fakes must already exist, as their accessors cast
    // the stored members.
    auto fakeWindows = std::make_unique<FakeWindowSystem>();
    keys = std::make_unique<FakeKeySynthesizer>(*fakeWindows);
    fakeShortcuts().echoKeysTo(fakeWindows.get());
    fakeHoldKeyMonitor().echoKeysTo(fakeWindows.get());
    windows = std::move(fakeWindows);
    clipboard = std::make_unique<FakeClipboardService>();
    accessibility = std::make_unique<FakeAccessibility>();
    inputSource = std::make_unique<FakeInputSource>();
    launchAtLogin = std::make_unique<FakeLaunchAtLogin>();
}
