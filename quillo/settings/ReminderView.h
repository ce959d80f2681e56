#pragma once

#include <QWidget>

class BlurView;
class QHBoxLayout;
class QLabel;
class OnboardingButton;

// The content of the reminder popover shown at the tray icon once onboarding is done: where
// Quillo lives now, the prompt picker's shortcut and the key to hold for voice. The voice shortcut is
// read from the user defaults each time the view is shown.
class ReminderView : public QWidget {
    Q_OBJECT
public:
    // promptShortcutText: the prompt picker's shortcut as the registry shows it, empty when none is set.
    ReminderView(const QString& formattedVoiceShortcut, const QString& promptShortcutText, const QString& holdKeyName,
        QWidget* parent = nullptr);

    QString formattedVoiceShortcut() const { return m_formattedVoiceShortcut; }
    QStringList keycapLabels() const;
    QString promptShortcutText() const;
    OnboardingButton* closeButton() const { return m_close; }

signals:
    void closeRequested();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setFormattedVoiceShortcut(const QString& text);

    QString m_formattedVoiceShortcut;
    QString m_holdKeyName;
    BlurView* m_background;
    QWidget* m_dimmer;
    QLabel* m_promptText;
    QWidget* m_keycapRow;
    QHBoxLayout* m_keycaps;
    OnboardingButton* m_close;
};
