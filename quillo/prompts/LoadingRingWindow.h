#pragma once

#include "LoadingRing.h"

#include <QObject>
#include <QPointer>
#include <QWidget>

class QTimer;
class RingAnimation;
class WindowSystem;

// The 34 px borderless window around the ring: above everything, transparent to the mouse, never
// focused, centred on the pointer and following it until its fix ends. `windows` (may be null)
// says whether a compositing manager draws the clear pixels around the ring; without one the ring
// is drawn on an opaque band of its own and the window is cut to that band.
class LoadingRingWindow : public QWidget {
    Q_OBJECT
public:
    explicit LoadingRingWindow(WindowSystem* windows = nullptr, QWidget* parent = nullptr);
    void showAt(const QPoint& globalCenter);
    RingAnimation* ring() const { return m_ring; }
    // The band under the ring in a window of logical `size`, in pixels of `scale` (1: logical):
    // the window's shape without a compositing manager. A pixel is in when its centre is.
    static QRegion ringRegion(const QSize& size, qreal scale);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void followPointer();
    void cutToRing();

    WindowSystem* m_windows;
    bool m_shaped;
    RingAnimation* m_ring;
    QTimer* m_follow;
};

// Shows a new ring window per fix and closes it on stop.
class LoadingRingPresenter : public QObject, public LoadingRing {
    Q_OBJECT
public:
    explicit LoadingRingPresenter(WindowSystem* windows, QObject* parent = nullptr);
    ~LoadingRingPresenter() override;
    void showAtPointer() override;
    void show(const QPoint& globalCenter);
    void stop() override;
    QWidget* window() const { return m_window; }

signals:
    void ringChanged(QWidget* window); // nullptr once stopped

private:
    WindowSystem* m_windows;
    QPointer<LoadingRingWindow> m_window;
};
