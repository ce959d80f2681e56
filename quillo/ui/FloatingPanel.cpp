/*
 * Runs a frameless tool window through its life as the active window. When it loses activation, a
 * single-shot grace timer starts. Only if the panel is still inactive when the timer fires does it
 * emit resignedKey and, as a picking panel, close. While a picking panel shows, a pointer-press
 * watch from the window system marks presses outside its frame; isGoingAway reports them, and
 * hideEvent drops the watch. Without a compositing manager the window is cut to a shape, by
 * default a rounded rectangle built row by row. Presses on the background drag the panel.
 */
#include "FloatingPanel.h"

#include "ViewKit.h"
#include "Logging.h"
#include "RoundedWindowMask.h"
#include "Timings.h"
#include "WindowSystem.h"

#include <QCloseEvent>
#include <QCursor>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>
#include <QVBoxLayout>


// No window system to ask counts as compositing, so no mask is ever cut.
bool FloatingPanel::compositingAvailable(WindowSystem* windows) { return !windows || windows->hasCompositingManager(); }

void FloatingPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateMask(); // now in device pixels: the window exists on the display
    // Panels show on every workspace.
    if (m_windows)
        m_windows->showOnAllDesktops(quint64(winId()));
    // Our own windows' presses and other applications' alike. A reply panel stays however the
    // user leaves it: it listens to none.
    m_pressedOutside = false;
    // One watch per showing: hideEvent resets it, so the next show creates a new one.
    if (m_windows && !m_replyMode && !m_pressWatch)
        m_pressWatch = m_windows->watchPointerPresses([this] {
            // A press counts as leaving only when the panel is visible and the cursor lies outside
            // its frame.
            if (isVisible() && !frameGeometry().contains(QCursor::pos()))
                m_pressedOutside = true;
        });
}

void FloatingPanel::hideEvent(QHideEvent* event)
{
    m_pressWatch.reset();
    QWidget::hideEvent(event);
}

void FloatingPanel::catchUpOnPresses()
{
    if (m_pressWatch)
        m_pressWatch->catchUp();
}

QRegion FloatingPanel::roundedRegion(const QRect& rect, qreal radius)
{
    if (rect.isEmpty())
        return {};
    // Clamped to half the shorter side: a 100 × 40 rectangle takes a radius of at most 20.
    radius = qBound(0.0, radius, qMin(rect.width(), rect.height()) / 2.0);
    // Row by row, the pixels whose centres lie inside: a polygon's fill with its corners rounded
    // to whole pixels strays by several pixels at the top of each arc.
    QList<QRect> rows;
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
        const qreal centre = y + 0.5;
        qreal dy = 0;
        if (centre < rect.top() + radius)
            dy = rect.top() + radius - centre;
        else if (centre > rect.bottom() + 1 - radius)
            dy = centre - (rect.bottom() + 1 - radius);
        // dy is how far the row's centre lies into a corner arc's height, and inset is the arc's
        // distance from the side at that row. For 100 × 40 at radius 16, row 0 has dy 15.5 and an
        // inset of about 12.03, and it keeps pixels 12 to 87.
        const qreal inset = radius - std::sqrt(qMax(0.0, radius * radius - dy * dy));
        const int left = int(std::ceil(rect.left() + inset - 0.5));
        const int right = int(std::floor(rect.right() + 0.5 - inset));
        if (left > right)
            continue;
        // Consecutive rows with the same span merge into one rectangle, so the straight middle
        // becomes a single rect.
        if (!rows.isEmpty() && rows.last().left() == left && rows.last().right() == right
            && rows.last().bottom() == y - 1)
            rows.last().setBottom(y);
        else
            rows << QRect(QPoint(left, y), QPoint(right, y));
    }
    QRegion region;
    region.setRects(rows.constData(), int(rows.size()));
    return region;
}

void FloatingPanel::setShapeProvider(std::function<QRegion(qreal scale)> shape)
{
    m_shape = std::move(shape);
    updateMask();
}

void FloatingPanel::updateMask()
{
    // A compositor draws the clear pixels, so no shape is cut.
    if (m_compositing)
        return;
    const QSize size = this->size();
    RoundedWindowMask::cut(
        this, m_windows, m_shape ? m_shape : [size](qreal scale) {
            // Default shape: the whole panel at the given scale, with a 16-pixel radius scaled the
            // same way.
            return roundedRegion(QRect(QPoint(0, 0), (QSizeF(size) * scale).toSize()), 16 * scale);
        });
}

void FloatingPanel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateMask();
    // Once more after the content's layout followed the new size.
    if (!m_compositing)
        QTimer::singleShot(0, this, &FloatingPanel::updateMask);
}

Qt::WindowFlags FloatingPanel::windowFlagsFor()
{
    return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
}

FloatingPanel::FloatingPanel(const QRect& contentRect, WindowSystem* windows, QWidget* parent)
    : QWidget(parent, windowFlagsFor())
    , m_windows(windows)
    , m_compositing(compositingAvailable(windows))
{
    m_resignGrace.setSingleShot(true);
    // Single-shot, so each loss of activation resolves once.
    connect(&m_resignGrace, &QTimer::timeout, this, &FloatingPanel::resignUnlessKeyAgain);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(contentRect);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::setContentView(QWidget* content) { ViewKit::replaceContent(this, m_content, content); }

void FloatingPanel::orderFrontAndMakeKey()
{
    show();
    raise();
    activateWindow();
    // A field the content focused as it showed keeps the focus: keys typed before the panel showed
    // are handed to it once the panel is active.
    if (m_content && !(focusWidget() && m_content->isAncestorOf(focusWidget())))
        m_content->setFocus(Qt::ActiveWindowFocusReason);
}

void FloatingPanel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::ActivationChange)
        return;
    if (isActiveWindow()) {
        m_wasKey = true;
        m_pressedOutside = false;
        m_resignGrace.stop();
        emit becameKey();
    } else if (m_wasKey && !m_resignGrace.isActive()) {
        // Only a panel that was active starts the grace, and a grace already running is not
        // restarted.
        m_resignGrace.start(Timings::current().pickerFocusGraceMs);
    }
}

void FloatingPanel::resignUnlessKeyAgain()
{
    // Resigns only if the panel is still not the active window when the grace ends.
    if (!isActiveWindow())
        resignKeyWindow();
}

void FloatingPanel::resignKeyWindow()
{
    m_wasKey = false;
    emit resignedKey();
    // A reply panel, or one already hidden, only signals.
    if (!m_replyMode && isVisible()) {
        qCDebug(lcPanels) << "picker lost the focus; closing it";
        close();
    }
}

void FloatingPanel::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // A close that a handler ignored emits nothing.
    if (event->isAccepted())
        emit closed();
}

void FloatingPanel::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // The pointer's offset from the frame's corner, kept during the move so the panel follows
        // without jumping.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void FloatingPanel::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void FloatingPanel::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}
