#pragma once

#include <QObject>

class QKeyEvent;

// Return and Enter press the button that has the keyboard focus, in every window of this
// application, as Space does. The window's own use of the key (a default button, a key
// equivalent, a field that runs what was typed) still gets it wherever no button has the focus.
// One object, installed on the application by whoever builds it: its lifetime is the rule's.
class FocusedButtonKeys : public QObject {
public:
    explicit FocusedButtonKeys(QObject* parent = nullptr);

    // Return, or Enter on the keypad, pressed without a modifier.
    static bool isPress(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
