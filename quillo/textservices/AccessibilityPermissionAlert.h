#pragma once

class QWidget;
class AccessibilityService;

// Tells the user that Quillo cannot read other applications' text while the desktop's
// accessibility is off, and offers to turn it on. Not modal to the event loop: it opens and
// returns at once; the answer is acted on when given.
class AccessibilityPermissionAlert {
public:
    // A capture found no text for want of accessibility: a dialog asks to turn it on.
    static void show(AccessibilityService& accessibility, QWidget* parent = nullptr);
    // A capture read the text another way: a notice offers the same, once per run. It never takes
    // the keyboard focus, so the picker that shows the text keeps it.
    static void offerOnce(AccessibilityService& accessibility);
};
