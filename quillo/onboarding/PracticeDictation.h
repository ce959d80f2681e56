#pragma once

#include "CaretPaster.h"
#include "DictationServices.h"
#include "DictationShell.h"
#include "LocalKeyMonitor.h"

#include <QObject>
#include <QSize>
#include <QStringList>
#include <memory>
#include <optional>

class DictationController;

// The dictation of one onboarding voice page: the application's own dictation (panel, display,
// recording, failures, time-out), with the transcript handed to the page instead of pasted with
// a key chord: the page is our own window and takes the text itself. The user's clipboard is never
// touched, a transcript that comes late included.
//
// It is also the page's one key monitor, watching this application's own windows (the global
// hold-key monitor is suspended while the onboarding is open). The hold key dictates on every
// page; another key pressed while it is held makes a chord, which drops the dictation silently. A
// page whose voice key is a shortcut dictates with it too: pressed on its key while exactly its
// modifiers are held (the key's repeats start nothing), released at the first change of the
// modifiers. What the display says when a dictation does not give a transcript is published
// through failed(), once per dictation.
class PracticeDictation : public QObject, private CaretPaster, private DictationShell {
    Q_OBJECT
public:
    // The practice's own panel, smaller than the one real dictation shows.
    static constexpr QSize kPanelSize{180, 30};

    // `holdKey` is an X keysym (Right Ctrl by default).
    PracticeDictation(const DictationServices& services, quint32 holdKey, QObject* parent = nullptr);
    ~PracticeDictation() override;

    // The page's voice key as a symbol array: ["fn"] is the hold key; another array is a shortcut
    // that dictates beside it.
    void setVoiceShortcut(const QStringList& symbols);
    QStringList voiceShortcut() const { return m_voiceShortcut; }
    // Keys the page takes before the voice keys are looked at (the final practice's prompt
    // shortcut); true swallows the key.
    void setPageKeys(LocalKeyMonitor::Handler handler) { m_pageKeys = std::move(handler); }

    void startMonitoring();
    void stopMonitoring();
    bool isMonitoring() const;
    // The page's voice key is held: the hold key when it is the page's voice key, else the shortcut.
    bool isVoiceKeyHeld() const { return m_voiceKeyHeld; }

    // true starts a dictation at once (one still running stops and gives nothing); false finishes it.
    void handleVoiceKey(bool pressed);
    // Closes the panel and drops a recording still running. A dictation already released goes on
    // finishing and still hands over its transcript.
    void hidePanel();
    // A dictation's panel is up (from the press until the display closes).
    bool isShowing() const;

    // What the page shows as the transcript: the texts the speech service sends while a dictation
    // runs, then its final transcript. A dictation that ends without one puts back what was there.
    QString currentTranscript() const { return m_currentTranscript; }
    // The page became the current one: it starts from an empty transcript, and the next final
    // transcript counts whatever it says.
    void clearTranscript();

    DictationController& dictation() const { return *m_dictation; }

signals:
    // A press opened a dictation (what went wrong before is over).
    void dictationStarted();
    void showingChanged(bool shown);
    void voiceKeyHeldChanged(bool held);
    // A text the speech service sent while the dictation runs (never the same one twice in a row).
    void transcriptUpdated(const QString& text);
    // A dictation's final transcript (not empty). `repeated`: the same text as the last final
    // transcript since clearTranscript(), which the page has counted already.
    void transcribed(const QString& transcript, bool repeated);
    // The running dictation ended without a transcript after texts came: currentTranscript() is
    // what it was before them.
    void transcriptWithdrawn();
    void failed(const QString& message);

private:
    void pasteAtCaret(const QString& text, const WindowInfo& target, Paster::Done done, quint64 since = 0) override;
    // Every notice of the lifecycle is also a message it shows: failed() carries those.
    void showNotice(const QString&) override {}
    void showTextNotice(const TextNotice&) override {}
    // The practice writes into its own box, a late text as a timely one: nothing is ever left on the
    // clipboard.
    void pasteLate(const QString& text, const WindowInfo& target, Paster::Done done) override
    {
        pasteAtCaret(text, target, std::move(done));
    }
    bool leavesOnClipboard() const override { return false; }
    bool isOnboardingVisible() const override { return false; }
    bool handleKeyEvent(const LocalKeyEvent& event);
    void setVoiceKeyHeld(bool held);
    void onLiveText(quint64 id, const QString& text);
    void withdrawLiveText();
    void updateShowing();

    std::unique_ptr<DictationController> m_dictation;
    LocalKeyMonitor* m_monitor = nullptr;
    LocalKeyMonitor::Handler m_pageKeys;
    QStringList m_voiceShortcut;
    bool m_holdKeyDown = false;  // as the monitor last reported it
    bool m_shortcutHeld = false; // the shortcut went down and its modifiers did not change since
    bool m_voiceKeyHeld = false;
    quint64 m_failedId = 0;
    quint64 m_liveId = 0; // the dictation whose texts are shown, until it ends
    bool m_showing = false;
    QString m_currentTranscript;
    std::optional<QString> m_beforeLive; // the transcript before the running dictation's texts
    std::optional<QString> m_lastFinal;
};
