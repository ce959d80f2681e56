#include "LoadingRingWindow.h"

#include "RingAnimation.h"
#include "Timings.h"

#include <QCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kSide = 34;
}

LoadingRingWindow::LoadingRingWindow(QWidget* parent)
    : QWidget(parent,
          Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput
              | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint)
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
    QTimer::singleShot(Timings::current().loadingRingLimitMs, this, &QWidget::close);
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

LoadingRingPresenter::LoadingRingPresenter(QObject* parent)
    : QObject(parent)
{
}

LoadingRingPresenter::~LoadingRingPresenter() { delete m_window; }

void LoadingRingPresenter::showAtPointer() { show(QCursor::pos()); }

void LoadingRingPresenter::show(const QPoint& globalCenter)
{
    stop();
    m_window = new LoadingRingWindow;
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
