#include "NullFacilities.h"

#include <QTimer>

namespace {

// The interfaces promise that a callback never runs inside the call that takes it.
template <typename Callback, typename... Args>
void answerLater(Callback done, Args... args)
{
    // An empty callback gets no answer; otherwise the callback and its arguments are captured by
    // value and run when the event loop next turns, after the caller has returned.
    if (done)
        QTimer::singleShot(0, [done = std::move(done), args...] { done(args...); });
}

} // namespace

NullShortcutRegistry::NullShortcutRegistry(const QString& reason, QObject* parent)
    : ShortcutRegistry(parent)
{
    setErrorString(reason);
}

NullHoldKeyMonitor::NullHoldKeyMonitor(const QString& reason, QObject* parent)
    : HoldKeyMonitor(parent)
{
    setErrorString(reason);
}

void NullWindowSystem::activate(quint64, std::function<void(bool)> done) { answerLater(std::move(done), false); }

void NullKeySynthesizer::sendChord(Chord, bool, quint64, std::function<void(Result)> done)
{
    answerLater(std::move(done), Result::NotPosted);
}

void NullAccessibility::selectedText(qint64, std::function<void(const Selection&)> done)
{
    answerLater(std::move(done), Selection{}); // status Unavailable
}

void NullAccessibility::windowTree(const WindowInfo&,
    std::function<void(const std::optional<AccessibilityElementInfo>&)> done)
{
    answerLater(std::move(done), std::optional<AccessibilityElementInfo>());
}
