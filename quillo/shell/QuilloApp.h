#pragma once

#include "DictationServices.h"
#include "ShortcutsController.h"

#include <QObject>
#include <memory>

struct Platform;
class AppDelegate;
class ClipboardLoans;
class CurrentLineFix;
class DefaultWindows;
class DeviceConnection;
class SignInFlow;
class DictationContextReader;
class DictationController;
class DictationCounters;
class LoadingRingPresenter;
class OwnWidgetWindows;
class PracticeFixRoad;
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
    void handleVoiceKey(bool pressed) override;
    void holdToTranscribeKeyDown() override;
    void holdToTranscribeKeyUp() override;
    void voiceKeyChord() override;

    void wireShortcuts();
    void wireTextFix();
    void wireDictation();
    void wireSignIn();

    Platform& m_platform;
    AccountSession& m_session;
    std::unique_ptr<DefaultWindows> m_windows;
    // This machine's id for the backend, read once (none without a machine id).
    std::optional<QString> m_deviceId;
    std::unique_ptr<AppDelegate> m_delegate;
    std::unique_ptr<OwnWidgetWindows> m_ownWindows;
    ClipboardLoans* m_clipboardLoans = nullptr;
    quint64 m_keyPressMark = 0; // the loans' mark at the last press of one of our shortcuts
    SelectionCapture* m_capture = nullptr;
    TextPaster* m_paster = nullptr;
    WindowContextCollector* m_context = nullptr;
    LoadingRingPresenter* m_ring = nullptr;
    LoadingRingPresenter* m_waitRing = nullptr; // while the prompt key waits for the clipboard
    TextFixController* m_fix = nullptr;
    PromptPickerController* m_picker = nullptr;
    CurrentLineFix* m_lineFix = nullptr;
    std::unique_ptr<DictationContextReader> m_dictationContext;
    std::unique_ptr<DictationCounters> m_dictationCounters;
    DictationController* m_dictation = nullptr;
    DictationServices m_dictationServices;
    PracticeFixRoad* m_practiceFix = nullptr;
    ShortcutsController* m_shortcuts = nullptr;
    DeviceConnection* m_devices = nullptr;
    SignInFlow* m_signIn = nullptr;
};
