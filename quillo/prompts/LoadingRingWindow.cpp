#include "LoadingRingWindow.h"

#include "RingAnimation.h"
#include "FloatingPanel.h"
#include "Timings.h"
#include "WindowSystem.h"

#include <QCursor>
#include <QRegion>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace {
constexpr int kSide = 34;
}

LoadingRingWindow::LoadingRingWindow(WindowSystem* windows, QWidget* parent)
    : QWidget(parent,
        Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
            | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
    , m_windows(windows)
    // Without a compositing manager clear pixels show black, and a cut edge has no soft pixels: the
    // ring is drawn opaque on a band of its own, so that its anti-aliasing blends with a known colour.
    , m_shaped(!FloatingPanel::compositingAvailable(windows))
    , m_ring(new RingAnimation(this))
    , m_follow(new QTimer(this))
{
    if (!m_shaped)
        setAttribute(Qt::WA_TranslucentBackground);
    m_ring->setOpaque(m_shaped);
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

QRegion LoadingRingWindow::ringRegion(const QSize& size, qreal scale)
{
    // The stroke with a logical pixel to spare on each side for its soft edge, within the window.
    const qreal radius = RingAnimation::ringDiameter(size) / 2.0;
    const qreal half = RingAnimation::baseLineWidth / 2.0 + 1;
    const qreal outer = qMin(radius + half, qMin(size.width(), size.height()) / 2.0) * scale;
    const qreal inner = qMax(0.0, radius - half) * scale;
    const QSize pixels = (QSizeF(size) * scale).toSize();
    const QPointF centre(pixels.width() / 2.0, pixels.height() / 2.0);
    // The pixels whose centres lie within `r` of the centre, on the row whose centre is `dy` away.
    const auto span = [&](qreal r, qreal dy) -> std::pair<int, int> {
        if (std::abs(dy) >= r)
            return {0, -1};
        const qreal w = std::sqrt(r * r - dy * dy);
        return {qMax(0, int(std::ceil(centre.x() - w - 0.5))),
            qMin(pixels.width() - 1, int(std::floor(centre.x() + w - 0.5)))};
    };
    QRegion region;
    for (int y = 0; y < pixels.height(); ++y) {
        const qreal dy = y + 0.5 - centre.y();
        const auto [left, right] = span(outer, dy);
        if (left > right)
            continue;
        const auto [holeLeft, holeRight] = span(inner, dy);
        if (holeLeft > holeRight) {
            region += QRect(left, y, right - left + 1, 1);
        } else {
            region += QRect(left, y, holeLeft - left, 1);
            region += QRect(holeRight + 1, y, right - holeRight, 1);
        }
    }
    return region;
}

void LoadingRingWindow::showEvent(QShowEvent* event)
{
    if (m_shaped)
        cutToRing();
    QWidget::showEvent(event);
}

// In device pixels where the window system can: a widget's mask is rounded to whole logical
// pixels, steps of a pixel and a half at a 1.5 scale.
void LoadingRingWindow::cutToRing()
{
    if (m_windows && m_windows->setWindowShape(quint64(winId()), ringRegion(size(), devicePixelRatioF())))
        clearMask();
    else
        setMask(ringRegion(size(), 1));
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
