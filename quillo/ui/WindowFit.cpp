#include "WindowFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <QWindow>

#include <optional>

namespace WindowFit {

namespace {

// A decorated window the window manager has not told its frame of yet.
bool frameUnknown(const QWidget* window)
{
    return !(window->windowFlags() & Qt::FramelessWindowHint) && window->windowHandle()
        && window->windowHandle()->frameMargins().isNull();
}

// Fits the window with its client area meant to be at `clientAt`: shrunk to the screen's
// available area less the frame, and moved the least distance to lie inside it. The window is
// placed when that differs from `current` (by default: the client area where it is meant to be).
// Returns whether it was placed.
bool fitClientAt(QWidget* window, QPoint clientAt, std::optional<QRect> current = std::nullopt)
{
    const QRect client(clientAt, window->size());
    QScreen* screen = QGuiApplication::screenAt(client.center());
    if (!screen)
        screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    const QRect area = screen->availableGeometry().marginsRemoved(expectedFrameMargins(window));
    if (area.isEmpty())
        return false;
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
    if (placed == current.value_or(client))
        return false;
    // The client area is placed, not the frame: a frame position given while the window is being
    // shown is taken before the window manager has told the frame's size, and the window lands with
    // its client area there and its title bar above the screen.
    window->setGeometry(placed);
    return true;
}

// WORKAROUND: Qt 6.4.2 on X11 knows a decorated window's frame only once the window manager has
// framed it (its frame margins are null until then), so a fit at show time guesses the frame.
// Where the window's frame is meant to go is kept from the moment it is shown until the window
// manager has framed it; then the window is fitted once more with the real frame. Until then a
// place is only known with a guessed frame (a title bar, no borders): going by the frame's place
// rather than the client area's keeps a window put back where it was saved from creeping by its
// borders each time it opens. Without it tst_windowfit_x11::tallWindowOpensWhole fails (a frame
// past the screen), and tst_app_windowfit::windowsOpenWholeAndReopenWhole (the dashboard creeps).
class Fitter final : public QObject {
public:
    explicit Fitter(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("windowFit"));
        window->installEventFilter(this);
    }

    // The fit placed the client area at `clientAt` under a frame it had to guess.
    void placedUnderGuess(QPoint clientAt)
    {
        const QMargins guess = expectedFrameMargins(m_window);
        m_frameAt = clientAt - QPoint(guess.left(), guess.top());
        m_placedAt = clientAt;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window)
            return false;
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::ScreenChangeInternal:
            // Put by move() (the frame's corner) unless the fit places the client area.
            m_frameAt = m_window->pos();
            m_placedAt.reset();
            fitNow(m_window);
            m_frameGuessed = frameUnknown(m_window);
            break;
        case QEvent::Move:
            // Until the window manager frames the window, a move is the application's own (by
            // the frame's corner, unless it is the fit's). Then, while it sets the frame in
            // place, Qt may report the window at the screen's corner for a moment: no place to
            // fit the window from.
            if (m_frameGuessed && frameUnknown(m_window) && m_window->pos() != m_placedAt) {
                m_frameAt = m_window->pos();
                m_placedAt.reset();
            }
            break;
        case QEvent::Paint:
            if (m_frameGuessed) {
                // First painted once mapped: the window manager's real frame is known now (when
                // it tells one). The window goes where its frame was meant to be, if not there.
                m_frameGuessed = false;
                if (frameUnknown(m_window))
                    break;
                const QMargins frame = expectedFrameMargins(m_window);
                fitClientAt(m_window, m_frameAt + QPoint(frame.left(), frame.top()), m_window->geometry());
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
    QPoint m_frameAt;
    std::optional<QPoint> m_placedAt;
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
    if (fitClientAt(window, window->pos() + QPoint(frame.left(), frame.top())) && frameUnknown(window)) {
        if (auto* fitter = window->findChild<Fitter*>(QStringLiteral("windowFit"), Qt::FindDirectChildrenOnly))
            fitter->placedUnderGuess(window->geometry().topLeft());
    }
}

void keepOnScreen(QWidget* window)
{
    if (!window || window->findChild<QObject*>(QStringLiteral("windowFit"), Qt::FindDirectChildrenOnly))
        return;
    new Fitter(window);
}

} // namespace WindowFit
