#include "LoadingRingWindow.h"

#include "RingAnimation.h"
#include "FloatingPanel.h"
#include "Timings.h"

#include <QCursor>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kSide = 34;
}

LoadingRingWindow::LoadingRingWindow(WindowSystem* windows, QWidget* parent)
    : QWidget(parent,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_windows(windows)
    , m_ring(new RingAnimation(this))
    , m_follow(new QTimer(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kSide, kSide);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_ring);
    // The pointer is polled: there is no portable way to be told of every move elsewhere.
    m_follow->setInterval(Timings::current().ringFollowIntervalMs);
    connect(m_follow, &QTimer::timeout, this, &LoadingRingWindow::followPointer);
}

void LoadingRingWindow::showAt(const QPoint& globalCenter)
{
    move(globalCenter - QPoint(kSide / 2, kSide / 2));
    show();
    m_follow->start();
}

QRegion LoadingRingWindow::ringRegion(const QRect& rect)
{
    // The ring's stroke with a pixel to spare on each side: a mask has no soft edges.
    const int outer = RingAnimation::ringDiameter(rect.size()) / 2 + RingAnimation::baseLineWidth / 2 + 1;
    const int inner = qMax(0, RingAnimation::ringDiameter(rect.size()) / 2 - RingAnimation::baseLineWidth / 2 - 1);
    const QPoint c = rect.center() + QPoint(1, 1);
    return QRegion(QRect(c - QPoint(outer, outer), QSize(2 * outer, 2 * outer)), QRegion::Ellipse)
        .subtracted(QRegion(QRect(c - QPoint(inner, inner), QSize(2 * inner, 2 * inner)), QRegion::Ellipse));
}

void LoadingRingWindow::showEvent(QShowEvent* event)
{
    // Without a compositing manager the clear pixels around the ring would show black: the
    // window is cut to the ring instead, as the panels are to their outline.
    const bool shaped = !FloatingPanel::compositingAvailable(m_windows);
    m_ring->setOpaque(shaped);
    if (shaped)
        setMask(ringRegion(rect()));
    else
        clearMask();
    QWidget::showEvent(event);
}

void LoadingRingWindow::hideEvent(QHideEvent* event)
{
    m_follow->stop();
    QWidget::hideEvent(event);
}

void LoadingRingWindow::followPointer()
{
    const QPoint target = QCursor::pos() - QPoint(kSide / 2, kSide / 2);
    if (target != pos())
        move(target);
}

LoadingRingPresenter::LoadingRingPresenter(WindowSystem* windows, QObject* parent)
    : QObject(parent)
    , m_windows(windows)
{
}

LoadingRingPresenter::~LoadingRingPresenter() { delete m_window; }

void LoadingRingPresenter::showAtPointer() { show(QCursor::pos()); }

void LoadingRingPresenter::show(const QPoint& globalCenter)
{
    stop();
    m_window = new LoadingRingWindow(m_windows);
    m_window->setAttribute(Qt::WA_DeleteOnClose);
    m_window->showAt(globalCenter);
    emit ringChanged(m_window);
}

void LoadingRingPresenter::stop()
{
    if (!m_window)
        return;
    m_window->close();
    m_window = nullptr;
    emit ringChanged(nullptr);
}
