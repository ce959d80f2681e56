#pragma once

#include "AudioInput.h"
#include "OnboardingStep.h"

#include <memory>
#include <optional>

class OnboardingButton;
class QLabel;

// The microphone page. Linux asks no per-program permission: dictation works when a capture
// device exists and opens. While the page is current it watches for one (without waiting on the
// sound server), names the device dictation will use, and with none says how to connect one.
// "Skip" goes on without: dictation stays off until a microphone appears.
class MicrophonePermissionsView : public OnboardingStepView {
    Q_OBJECT
public:
    explicit MicrophonePermissionsView(AudioInputFactory& audioInputs, QWidget* parent = nullptr);
    ~MicrophonePermissionsView() override;

    // The last report, none while looking.
    std::optional<InputDeviceReport> report() const { return m_report; }
    QString titleText() const;
    QString messageText() const;
    QString primaryButtonText() const;
    bool isWatching() const { return m_watch != nullptr; }
    // Looks again from the start ("Check Again").
    void checkMicrophone();

protected:
    void activeChanged(bool active) override;

private:
    void stopWatching();
    void showReport();
    void primaryClicked();

    AudioInputFactory& m_audioInputs;
    std::unique_ptr<InputDeviceWatch> m_watch;
    std::optional<InputDeviceReport> m_report;
    QLabel* m_icon;
    QLabel* m_title;
    QLabel* m_message;
    QLabel* m_explanation;
    OnboardingButton* m_primary;
    QWidget* m_checkAgain;
};
