#include "WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

namespace WindowFit {

namespace {

// Fits the window with its client area meant to be at `clientAt`: shrunk to the screen's
// available area less the frame, and moved the least distance to lie inside it.
void fitClientAt(QWidget* window, QPoint clientAt)
{
    const QRect client(clientAt, window->size());
    QScreen* screen = QGuiApplication::screenAt(client.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry().marginsRemoved(expectedFrameMargins(window));
    if (area.isEmpty())
        return;
    // The minimum (and a fixed size's maximum) never beyond the area, so the user can always
    // shrink the window to fit.
    const QSize minimum = window->minimumSize();
    if (minimum.width() > area.width() || minimum.height() > area.height())
        window->setMinimumSize(minimum.boundedTo(area.size()));
    const QSize maximum = window->maximumSize();
    if (maximum.width() > area.width() || maximum.height() > area.height()) {
        // Only a fixed size is clamped; an open maximum stays open.
        if (maximum.width() < QWIDGETSIZE_MAX || maximum.height() < QWIDGETSIZE_MAX)
            window->setMaximumSize(
                QSize(maximum.width() < QWIDGETSIZE_MAX ? qMin(maximum.width(), area.width()) : QWIDGETSIZE_MAX,
                    maximum.height() < QWIDGETSIZE_MAX ? qMin(maximum.height(), area.height()) : QWIDGETSIZE_MAX));
    }
    const QRect placed = fitted(client, area);
    // The client area is placed, not the frame: a frame position given while the window is being
    // shown is taken before the window manager has told the frame's size, and the window lands with
    // its client area there and its title bar above the screen.
    if (placed != client)
        window->setGeometry(placed);
}

bool frameUnknown(const QWidget* window)
{
    return window->windowHandle() && window->windowHandle()->frameMargins().isNull();
}

class Fitter final : public QObject {
public:
    explicit Fitter(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("windowFit"));
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            fitNow(m_window);
            m_frameGuessed = frameUnknown(m_window);
            m_clientAt = m_window->geometry().topLeft();
            break;
        case QEvent::Move:
            // Until the window manager frames the window, a move is the application's own. Then,
            // while it sets the frame in place, Qt may report the window at the screen's corner
            // for a moment: no place to fit the window from.
            if (m_frameGuessed && frameUnknown(m_window))
                m_clientAt = m_window->geometry().topLeft();
            break;
        case QEvent::Paint:
            if (m_frameGuessed) {
                // First painted once mapped: the window manager's real frame is known now, the
                // fit made at the show only guessed it. The client area stays where it was put
                // unless the real frame does not fit there.
                m_frameGuessed = false;
                fitClientAt(m_window, m_clientAt);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    QPointer<QWidget> m_window;
    bool m_frameGuessed = false;
    QPoint m_clientAt;
};

} // namespace

QRect fitted(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    QRect result(frame.topLeft(), frame.size().boundedTo(area.size()));
    result.moveLeft(qBound(area.left(), result.left(), area.right() + 1 - result.width()));
    result.moveTop(qBound(area.top(), result.top(), area.bottom() + 1 - result.height()));
    return result;
}

QMargins expectedFrameMargins(const QWidget* window)
{
    if (window->windowFlags() & Qt::FramelessWindowHint)
        return {};
    const QMargins known = window->windowHandle() ? window->windowHandle()->frameMargins() : QMargins();
    if (!known.isNull())
        return known;
    // Not mapped yet: room for a title bar, as window managers draw one above the window.
    return QMargins(0, window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window), 0, 0);
}

void fitNow(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    // pos() is the frame's corner; the client area lies the frame's margins inside it.
    const QMargins frame = expectedFrameMargins(window);
    fitClientAt(window, window->pos() + QPoint(frame.left(), frame.top()));
}

void keepOnScreen(QWidget* window)
{
    if (!window || window->findChild<QObject*>(QStringLiteral("windowFit"), Qt::FindDirectChildrenOnly))
        return;
    new Fitter(window);
}

} // namespace WindowFit
