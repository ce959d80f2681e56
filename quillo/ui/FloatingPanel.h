#pragma once

#include <QPoint>
#include <QRegion>
#include <functional>
#include <QWidget>

// The overlay that carries the prompt picker: frameless, above other windows, without a taskbar
// entry. X11 has no panel that takes keys without activating, so the picker is activated when it
// shows (its opener records the source window first). A picking panel closes itself the first
// time it stops being the active window; a reply-mode panel stays until closed. The background
// is clear: the content draws its own rounded material. Dragging the background moves it.
class FloatingPanel : public QWidget {
    Q_OBJECT
public:
    explicit FloatingPanel(const QRect& contentRect, QWidget* parent = nullptr);

    bool isReplyMode() const { return m_replyMode; }
    void setReplyMode(bool replyMode) { m_replyMode = replyMode; }

    // Makes the widget the panel's only content, filling it.
    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

    // Shows the panel above everything, activates it and gives the content the keyboard focus.
    void orderFrontAndMakeKey();

    static Qt::WindowFlags windowFlagsFor();

    // Without a compositing manager, transparent pixels show black: the panel is then cut to the
    // content's shape instead (set once at start-up from the window system's answer).
    static void setCompositingAvailable(bool available);
    static bool compositingAvailable();
    // Panels show on every workspace: set once at start-up to the window system's request, which
    // showOnAllDesktops then makes for a panel that is being shown.
    static void setAllDesktopsRequest(std::function<void(quint64 window)> request);
    static void showOnAllDesktops(QWidget* panel);
    // The keyboard back to a panel from a window of another process embedded in it: the window
    // manager takes the panel for active all along. Set once at start-up to the window system's
    // request; without one, the panel asks to be activated.
    static void setKeyboardFocusRequest(std::function<void(quint64 window)> request);
    static void takeKeyboardFocus(QWidget* panel);
    // The keyboard to a window of our helper embedded in a panel (the window manager does not
    // know it); false when there is no request to make it with.
    static bool giveKeyboardToEmbedded(quint64 window);
    // The content's outline in panel coordinates; default: the whole panel, rounded.
    void setShapeProvider(std::function<QRegion()> shape);
    // A rounded rectangle as a region, for masks.
    static QRegion roundedRegion(const QRect& rect, qreal radius);

signals:
    // The panel stopped being the active window (emitted before a picking panel closes itself).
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

private:
    void resignKeyWindow();
    void updateMask();

    QWidget* m_content = nullptr;
    bool m_replyMode = false;
    bool m_wasKey = false;
    bool m_dragging = false;
    QPoint m_dragOffset;
    std::function<QRegion()> m_shape;
};
