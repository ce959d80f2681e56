/*
 * Capture test doubles: an input counts starts and stops and emits only while active; the factory
 * stamps its settings on each input it makes and keeps a guarded pointer to it.
 */
#include "FakeAudioInput.h"

bool FakeAudioInput::start(QString* error)
{
    ++starts;
    if (failStart) {
        if (error)
            *error = startError;
        return false;
    }
    // A positive requested rate replaces the configured one, so sampleRate() reports what the
    // caller asked for.
    if (requestedSampleRate() > 0)
        rate = requestedSampleRate();
    active = true;
    return true;
}

void FakeAudioInput::stop()
{
    if (!active)
        return;
    ++stops;
    // Held bytes go out before capture ends; exchange empties the buffer so they are delivered
    // once.
    if (!heldUntilStop.isEmpty())
        emit samplesAvailable(std::exchange(heldUntilStop, {}));
    active = false;
}

void FakeAudioInput::feed(const QByteArray& pcm)
{
    if (active && !pcm.isEmpty())
        emit samplesAvailable(pcm);
}

void FakeAudioInput::loseDevice(const QString& reason)
{
    if (!active)
        return;
    active = false;
    emit deviceLost(reason);
}

void FakeAudioInput::switchDefault()
{
    if (active)
        emit preferredDeviceChanged();
}

std::unique_ptr<AudioInput> FakeAudioInputFactory::create()
{
    auto input = std::make_unique<FakeAudioInput>();
    input->rate = rate;
    input->deviceChannels = deviceChannels;
    input->failStart = failStart;
    created.append(input.get());
    return input;
}

int FakeAudioInputFactory::activeCount() const
{
    int count = 0;
    // A destroyed input leaves a null pointer here and counts as inactive.
    for (const auto& input : created)
        count += input && input->isActive() ? 1 : 0;
    return count;
}

std::unique_ptr<InputDeviceWatch> FakeAudioInputFactory::watchInputDevice()
{
    auto watch = std::make_unique<FakeInputDeviceWatch>();
    lastWatch = watch.get();
    ++watches;
    return watch;
}
