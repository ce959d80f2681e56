#pragma once

#include <QPoint>
#include <QTimer>
#include <QRegion>
#include <functional>
#include <memory>
#include <QWidget>

class PointerPressWatch;
class WindowSystem;

// The overlay that carries the prompt picker: frameless, above other windows, without a taskbar
// entry. X11 has no panel that takes keys without activating, so the picker is activated when it
// shows (its opener records the source window first). A picking panel closes itself once it has
// stopped being the active window: not at once, for the window manager can take the focus away for
// a moment as the panel maps (or a busy application learn of it late), and a panel that has the
// focus back by then stays. A picking panel hears the pointer's presses on the whole desktop while
// it shows: one outside it tells that the user left, before the window manager moves the focus.
// A reply-mode panel stays until closed. The background
// is clear: the content draws its own rounded material. Dragging the background moves it.
// The window system (may be null: no requests, compositing taken for granted) puts the panel on
// every workspace and says whether a compositing manager draws its clear pixels.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanel(const QRect& contentRect, WindowSystem* windows = nullptr, QWidget* parent = nullptr);
    ~FloatingPanel() override;

    bool isReplyMode() const { return m_replyMode; }
    void setReplyMode(bool replyMode) { m_replyMode = replyMode; }

    // Makes the widget the panel's only content, filling it.
    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

    // Shows the panel above everything, activates it and gives the content the keyboard focus.
    void orderFrontAndMakeKey();
    // A picking panel the user left: it lost the focus and is about to close unless it gets it back
    // (the grace only covers the window manager's moment), or the pointer was pressed outside it
    // since it last became the active window (the focus may not have moved yet).
    bool isGoingAway() const { return !m_replyMode && (m_pressedOutside || m_resignGrace.isActive()); }
    // Hears now the presses made before this call (a round trip to the display): a key handled right
    // after a click elsewhere then finds the panel left.
    void catchUpOnPresses();

    static Qt::WindowFlags windowFlagsFor();

    // Without a compositing manager, transparent pixels show black: a window is then cut to its
    // content's shape instead. Without a window system to ask, one is taken to run.
    static bool compositingAvailable(WindowSystem* windows);
    // The content's outline in the panel's pixels at a scale (its device pixels' for one, cut
    // in those where the window system can); default: the whole panel, rounded.
    void setShapeProvider(std::function<QRegion(qreal scale)> shape);
    // A rounded rectangle as a region, for masks.
    static QRegion roundedRegion(const QRect& rect, qreal radius);

signals:
    // The panel became the active window: the keyboard's focus is its.
    void becameKey();
    // The panel stopped being the active window and did not get it back within the grace
    // (emitted before a picking panel closes itself).
    void resignedKey();
    void closed();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void resignKeyWindow();
    void resignUnlessKeyAgain();
    void updateMask();

    WindowSystem* m_windows;
    bool m_compositing; // asked once: the answer is a round trip to the display
    QWidget* m_content = nullptr;
    bool m_replyMode = false;
    bool m_wasKey = false;
    QTimer m_resignGrace;
    std::unique_ptr<PointerPressWatch> m_pressWatch; // a picking panel's, while it shows
    bool m_pressedOutside = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    std::function<QRegion(qreal scale)> m_shape;
};
