#include "BottomPanel.h"

#include "RoundedWindowMask.h"
#include "ViewKit.h"
#include "WindowSystem.h"

#include <QPainter>
#include <QVBoxLayout>

Qt::WindowFlags BottomPanel::windowFlagsFor()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
        | Qt::NoDropShadowWindowHint;
}

BottomPanel::BottomPanel(const QRect& contentRect, WindowSystem* windows, QWidget* parent)
    : QWidget(parent, windowFlagsFor())
    , m_windows(windows)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(contentRect);
    setWindowOpacity(0.0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Without a compositing manager the clear corners would show black: the window is cut to the
    // display's rounded shape instead.
    RoundedWindowMask::install(this, 12, windows);
}

void BottomPanel::setBackgroundColor(const QColor& color)
{
    m_background = color;
    update();
}

void BottomPanel::setContentView(QWidget* content) { ViewKit::replaceContent(this, m_content, content); }

void BottomPanel::paintEvent(QPaintEvent*)
{
    if (m_background.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
}

void BottomPanel::showEvent(QShowEvent* event)
{
    // Not even a window that closes meanwhile hands the display the keyboard: the user keeps typing
    // where they were.
    if (m_windows)
        m_windows->setTakesFocus(quint64(winId()), false);
    QWidget::showEvent(event);
    if (m_windows)
        m_windows->showOnAllDesktops(quint64(winId()));
}
