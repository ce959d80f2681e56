#include "RoundedWindowMask.h"

#include "FloatingPanel.h"
#include "WindowSystem.h"

#include <QEvent>
#include <QRegion>
#include <QVariant>
#include <QWidget>

namespace RoundedWindowMask {

namespace {

// Properties of a window cut by the window system: its native window and its shape.
constexpr char kCutWindow[] = "quilloCutWindow";
constexpr char kCutShape[] = "quilloCutShape";

class Masker final : public QObject {
public:
    Masker(QWidget* window, qreal radius, WindowSystem* windows)
        : QObject(window)
        , m_window(window)
        , m_radius(radius)
        , m_windows(windows)
        , m_compositing(FloatingPanel::compositingAvailable(windows))
    {
        window->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window
            && (event->type() == QEvent::Resize || event->type() == QEvent::Show
                || event->type() == QEvent::ScreenChangeInternal))
            update();
        return false;
    }

private:
    void update()
    {
        if (m_compositing) {
            m_window->clearMask();
            return;
        }
        const qreal radius = m_radius;
        const QSize size = m_window->size();
        cut(m_window, m_windows, [radius, size](qreal scale) {
            return FloatingPanel::roundedRegion(QRect(QPoint(0, 0), (QSizeF(size) * scale).toSize()), radius * scale);
        });
    }

    QWidget* m_window;
    qreal m_radius;
    WindowSystem* m_windows;
    bool m_compositing;
};

} // namespace

void install(QWidget* window, qreal radius, WindowSystem* windows) { new Masker(window, radius, windows); }

void cut(QWidget* window, WindowSystem* windows, const std::function<QRegion(qreal scale)>& shapeAt)
{
    // The shape this very window was cut to last (its native window and region): a panel shown and
    // resized at once is cut once, each cut costing round trips to the display.
    if (windows && window->testAttribute(Qt::WA_WState_Created)) {
        const quint64 id = quint64(window->winId());
        const QRegion shape = shapeAt(window->devicePixelRatioF());
        if (window->mask().isEmpty() && window->property(kCutWindow).toULongLong() == id
            && window->property(kCutShape).value<QRegion>() == shape)
            return;
        window->clearMask(); // first: clearing the mask afterwards would undo the cut
        if (windows->setWindowShape(id, shape)) {
            window->setProperty(kCutWindow, qulonglong(id));
            window->setProperty(kCutShape, shape);
            return;
        }
    }
    window->setProperty(kCutWindow, QVariant());
    window->setMask(shapeAt(1));
}

} // namespace RoundedWindowMask
