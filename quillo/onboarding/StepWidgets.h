#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class OnboardingButton;
class QHBoxLayout;
class QLabel;
class QVariantAnimation;
class RecordingDot;

// The pieces the permission and shortcut pages share: white text on the onboarding's dark
// window, centred, wrapping rather than cut off.
namespace StepWidgets {

// A 64 px symbol; setIcon() changes it.
QLabel* icon(QWidget* parent);
void setIcon(QLabel* label, const QString& symbolName, const QColor& color);
QLabel* title(QWidget* parent);       // fontTitle
QLabel* subtitle(QWidget* parent);    // fontBodyLarge at 30 % white
QLabel* explanation(QWidget* parent); // the system font at 14 px, 60 % white, wrapping
// The page's large button: white at 10 % on the window.
OnboardingButton* button(const QString& title, QWidget* parent);
// A small text button ("Check Again") with a visible focus frame.
QWidget* linkButton(const QString& title, QWidget* parent);

// The row that says a shortcut is being recorded: `dot` and "Recording...", centred.
QHBoxLayout* recordingIndicator(RecordingDot* dot, QWidget* parent);

inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor blue() { return QColor(0x0A, 0x84, 0xFF); }

} // namespace StepWidgets

// The red dot of a recording screen, growing to 1.2 and back while it pulses.
class RecordingDot : public QWidget {
    Q_OBJECT
public:
    explicit RecordingDot(QWidget* parent = nullptr);
    void setPulsing(bool on);
    bool isPulsing() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* m_pulse;
    qreal m_scale = 1.0;
};
