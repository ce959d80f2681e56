#pragma once

class QWidget;
class AccessibilityService;

// Tells the user that Quillo cannot read other applications' text while the desktop's
// accessibility is off, and offers to turn it on. Not modal to the event loop: it opens and
// returns at once; the answer is acted on when given.
class AccessibilityPermissionAlert {
public:
    static void show(AccessibilityService& accessibility, QWidget* parent = nullptr);
};
