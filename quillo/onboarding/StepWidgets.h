#pragma once

#include <QColor>
#include <QString>

class OnboardingButton;
class QLabel;
class QWidget;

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

inline QColor green() { return QColor(0x34, 0xC7, 0x59); }
inline QColor blue() { return QColor(0x0A, 0x84, 0xFF); }

} // namespace StepWidgets
