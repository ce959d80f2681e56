#pragma once

#include <QObject>
#include <QPointer>

class QFocusFrame;
class QWidget;

// The keyboard focus, shown the same way on every control of every window from the first frame
// the window shows: the toolkit's own marks are a faint 1 px line (invisible on a blue button)
// and, in most styles, wait for the first Tab. A ring (ViewKit::paintFocusRing) is laid over the
// edge of whichever widget has the focus. One object, installed on the application by whoever
// builds it: its lifetime is the rule's.
class FocusRings : public QObject {
public:
    explicit FocusRings(QObject* parent = nullptr);
    ~FocusRings() override;

    // For a control that paints the same ring itself, in its own shape (a round button).
    static void paintsOwnRing(QWidget* control);

private:
    void follow(QWidget* focused);

    QPointer<QFocusFrame> m_frame;
};
