#pragma once

#include "DictationServices.h"
#include "ShortcutRegistry.h"
#include "ShortcutsController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <memory>

struct Platform;
class AppDelegate;
struct CapturedSelection;
class ClipboardLoans;
class CurrentLineFix;
class DefaultWindows;
class DeviceConnection;
class SignInFlow;
class DictationContextReader;
class DictationController;
class DictationCounters;
class FloatingPanel;
class LoadingRingPresenter;
class OwnWidgetWindows;
class PracticeFixRoad;
class PromptKeyHold;
class PromptPickerController;
class SelectionCapture;
class ShortcutsController;
class AccountSession;
class TextFixController;
class TextPaster;
class WindowContextCollector;
struct PracticeVoice;

// The running application's object graph: the controller and the small controllers it delegates
// to (shortcuts, text fix, prompt picker, dictation), connected to the platform facilities.
class QuilloApp : public QObject, private ShortcutActions {
    Q_OBJECT
public:
    QuilloApp(Platform& platform, AccountSession& session, QObject* parent = nullptr);
    ~QuilloApp() override;

    AppDelegate& delegate() const { return *m_delegate; }
    TextFixController& textFix() const { return *m_fix; }
    PromptPickerController& picker() const { return *m_picker; }
    DictationController& dictation() const { return *m_dictation; }
    // For the onboarding's practice pages: their own fix road (its answers go into the practice
    // box, not to another window) and what their dictations need.
    PracticeFixRoad& practiceFix() const { return *m_practiceFix; }
    PracticeVoice practiceVoice() const;
    SignInFlow& signIn() const { return *m_signIn; }

    void start();

private:
    // What the global shortcuts do (ShortcutActions). The text-fix ones: the text services read
    // the text, then the picker or the line fix hands it to the fix road, whose answer the text
    // services paste back.
    void openPromptPicker() override;
    void fixCurrentLine() override;
    void showClipboardWait(bool waiting);
    // The prompt key owns what is typed after it: from its press until the picker takes keys the
    // keyboard is held, and the keys typed meanwhile go into the picker once it does. Escape then
    // cancels the opening.
    // The prompt key's selection is read: the picker opens on it, or what ended the opening is told.
    void pickerSelectionRead(CapturedSelection selection);
    void pickerTakesKeys(FloatingPanel* panel);
    void replayPickerKeys(FloatingPanel* panel);
    void dropPickerKeys();
    void endPickerOpening();
    // Escape is ours while a wait shows or the current-line key's work goes on.
    void updateEscape();
    // The loans hear the user's moves from our key's press until its work ends.
    void updateHearing();
    void escapePressed();
    void handleVoiceKey(bool pressed) override;
    void holdToTranscribeKeyDown() override;
    void holdToTranscribeKeyUp() override;
    void voiceKeyChord() override;

    ShortcutActions& actions() { return *this; }
    void wireShortcuts();
    void wireTextFix();
    void wireDictation();
    void wireSignIn();

    Platform& m_platform;
    AccountSession& m_session;
    // The parts go in the reverse of the order below, each before what it uses: the dictation
    // first, the delegate's windows (the onboarding) before the practice road they drive, the
    // picker before the fix road, the fix road and the loans' waits before the rings. None is a
    // QObject child: children would go after every member, in the order they were made.
    std::unique_ptr<DefaultWindows> m_windows;
    // This machine's id for the backend, read once (none without a machine id).
    std::optional<QString> m_deviceId;
    std::unique_ptr<OwnWidgetWindows> m_ownWindows;
    std::unique_ptr<LoadingRingPresenter> m_ring;
    std::unique_ptr<LoadingRingPresenter> m_waitRing; // while the prompt key waits for the clipboard
    std::unique_ptr<ClipboardLoans> m_clipboardLoans;
    quint64 m_keyPressMark = 0;      // the loans' mark at the last press of one of our shortcuts
    std::shared_ptr<void> m_keyWork; // the loans' hearing of the user's moves while our keys' work is under way
    struct LinePress {
        quint64 mark = 0;     // the loans' mark at the current-line key's press
        bool stopped = false; // Escape came before its release
    };
    std::deque<LinePress> m_linePresses; // pressed, not released yet
    int m_linesReading = 0;              // current-line captures on their way
    std::unique_ptr<PromptKeyHold> m_pickerKeys;
    QPointer<FloatingPanel> m_pickerWaiting; // shown, not the active window yet: the keys wait for it
    bool m_waitShown = false;
    bool m_escapeTaken = false;
    std::unique_ptr<SelectionCapture> m_capture;
    std::unique_ptr<TextPaster> m_paster;
    std::unique_ptr<WindowContextCollector> m_context;
    std::unique_ptr<TextFixController> m_fix;
    std::unique_ptr<PromptPickerController> m_picker;
    std::unique_ptr<CurrentLineFix> m_lineFix;
    std::unique_ptr<DictationContextReader> m_dictationContext;
    std::unique_ptr<DictationCounters> m_dictationCounters;
    DictationServices m_dictationServices;
    std::unique_ptr<PracticeFixRoad> m_practiceFix;
    std::unique_ptr<DeviceConnection> m_devices;
    std::unique_ptr<ShortcutsController> m_shortcuts;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<SignInFlow> m_signIn;
    std::unique_ptr<DictationController> m_dictation; // still asks the delegate and the context reader as it stops
};
