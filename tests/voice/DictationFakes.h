#pragma once

// The dictation's collaborators for tests: its services from the fake platform, and fakes of the
// shell and of the caret paster that keep what they were asked.

#include "CaretPaster.h"
#include "ClipboardLoan.h"
#include "ClipboardNotices.h"
#include "DeviceIdentifier.h"
#include "DictationContext.h"
#include "DictationCounters.h"
#include "DictationServices.h"
#include "DictationShell.h"
#include "FakePlatform.h"

#include <QMap>
#include <QStringList>
#include <QTimer>

#include <utility>

namespace VoiceTest {

// Every service of a dictation from the fake platform, and `context` if given.
inline DictationServices services(FakePlatform& platform, DictationContextSource* context = nullptr)
{
    return {&platform.fakeAudioInputs(), &platform.fakeSoundOutput(), context,
        deviceIdentifier(platform.fakeMachineId()), &platform.fakePermissions(), &platform.fakeClock()};
}

// The dashboard's counters as the dictations call them.
class RecordingCounters final : public DictationCounters {
public:
    void recordTranscription(qint64 words) override { calls << QStringLiteral("dictation %1").arg(words); }
    void recordWords(qint64 words) override { calls << QStringLiteral("words %1").arg(words); }
    QStringList calls;
};

class FakeDictationShell final : public DictationShell {
public:
    void showNotice(const QString& message) override { notices << message; }
    // Worded as it shows: here, at once.
    void showTextNotice(const TextNotice& notice) override { notices << ClipboardNotices::said(notice).words; }
    bool isOnboardingVisible() const override { return onboardingVisible; }
    QString ownWindowName(quint64 window) const override { return ownWindows.value(window); }
    QStringList notices;
    bool onboardingVisible = false;
    QMap<quint64, QString> ownWindows; // the names of our own windows, by id
};

// The desktop's dictation context, counting how often it was read.
class CountingContext final : public DictationContextSource {
public:
    explicit CountingContext(Platform& platform)
        : m_reader(platform)
    {
    }
    DictationContext read() override
    {
        ++reads;
        return m_reader.read();
    }
    int reads = 0;

private:
    DictationContextReader m_reader;
};

// Answers later, as the desktop's paster does.
class FakeCaretPaster final : public CaretPaster {
public:
    void pasteAtCaret(const QString& text, const WindowInfo& target, Paster::Done done, quint64 since = 0) override
    {
        pastes << text;
        targets << target.id;
        sinces << since;
        if (holdAnswers) {
            held << done;
            return;
        }
        QTimer::singleShot(0, [done, answer = works ? Paster::Outcome::Pasted : outcome] { done(answer, {}); });
    }
    // Answers the pastes held so far (holdAnswers), as a paste that waited for its turn does.
    void answerHeld(Paster::Outcome answer)
    {
        for (const Paster::Done& done : std::exchange(held, {}))
            done(answer, {});
    }
    // A late text goes through the loans, as the desktop's paster leaves it; without them it is
    // taken as a timely one.
    void pasteLate(const QString& text, const WindowInfo& target, Paster::Done done) override
    {
        late << text;
        if (loans)
            loans->leave(text, [done](const LeftTextRef& left) { done(Paster::Outcome::NotTaken, left); });
        else
            pasteAtCaret(text, target, std::move(done));
    }
    bool leavesOnClipboard() const override { return loans != nullptr; }
    ClipboardLoans* loans = nullptr;
    QStringList late;
    QList<quint64> sinces; // each paste's key-press mark
    QStringList pastes;
    QList<quint64> targets;
    bool works = true;        // false: the paste could not go out, for `outcome`
    bool holdAnswers = false; // the pastes wait (behind another paste) until answerHeld()
    QList<Paster::Done> held;
    Paster::Outcome outcome = Paster::Outcome::NotActivated;
};

} // namespace VoiceTest
