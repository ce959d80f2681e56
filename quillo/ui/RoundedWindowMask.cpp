#include "RoundedWindowMask.h"

#include "FloatingPanel.h"

#include <QEvent>
#include <QWidget>

namespace RoundedWindowMask {

namespace {

class Masker final : public QObject {
public:
    Masker(QWidget* window, qreal radius, bool compositing)
        : QObject(window)
        , m_window(window)
        , m_radius(radius)
        , m_compositing(compositing)
    {
        window->installEventFilter(this);
        update();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
            update();
        return false;
    }

private:
    void update()
    {
        if (m_compositing)
            m_window->clearMask();
        else
            m_window->setMask(FloatingPanel::roundedRegion(m_window->rect(), m_radius));
    }

    QWidget* m_window;
    qreal m_radius;
    bool m_compositing;
};

} // namespace

void install(QWidget* window, qreal radius, WindowSystem* windows)
{
    new Masker(window, radius, FloatingPanel::compositingAvailable(windows));
}

} // namespace RoundedWindowMask
