#include "FocusRings.h"

#include "ViewKit.h"

#include <QApplication>
#include <QFocusFrame>
#include <QPainter>
#include <QProxyStyle>

namespace {

constexpr char kOwnRing[] = "quilloPaintsOwnRing";

// How far the ring reaches outside the control; the rest of it lies over the control's edge.
constexpr int kOutside = 2;

// The frame's placement: over the control (a frame under it would be hidden by its fill), as a
// whole rectangle (the ring's inner half lies on the control), kOutside around it.
class RingPlacement : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_FocusFrameHMargin || metric == PM_FocusFrameVMargin)
            return kOutside;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
        QStyleHintReturn* returned) const override
    {
        if (hint == SH_FocusFrame_AboveWidget)
            return 1;
        if (hint == SH_FocusFrame_Mask)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

// A QFocusFrame, so that it follows the control's moves and size and is no accessible object of
// its own; only its drawing is ours.
class RingFrame : public QFocusFrame {
public:
    explicit RingFrame(QWidget* parent)
        : QFocusFrame(parent)
    {
        auto* placement = new RingPlacement;
        placement->setParent(this);
        setStyle(placement);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ViewKit::paintFocusRing(painter, QRectF(rect()), 6);
    }
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool handled = QFocusFrame::eventFilter(watched, event);
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
        case QEvent::ZOrderChange:
        case QEvent::ParentChange:
            showWhereSeen();
            break;
        default:
            break;
        }
        return handled;
    }

private:
    // QFocusFrame hides itself when the control lies outside the frame's parent as it is set (a
    // page that gets the keyboard at the start of its slide into the window) and only moves along
    // after that: it is shown again once the control is in view, above it whatever the frame's own
    // placement did.
    void showWhereSeen()
    {
        const QWidget* control = widget();
        if (!control || !control->isVisible() || !parentWidget())
            return; // hidden with its control
        setVisible(parentWidget()->rect().intersects(geometry()));
        raise();
    }
};

bool takesRing(const QWidget* widget)
{
    return widget && !widget->isWindow() && widget->parentWidget() && (widget->focusPolicy() & Qt::TabFocus)
        && !widget->property(kOwnRing).toBool();
}

} // namespace

FocusRings::FocusRings(QObject* parent)
    : QObject(parent)
{
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { follow(now); });
    follow(QApplication::focusWidget());
}

FocusRings::~FocusRings() { delete m_frame.data(); }

void FocusRings::paintsOwnRing(QWidget* control) { control->setProperty(kOwnRing, true); }

void FocusRings::follow(QWidget* focused)
{
    if (!takesRing(focused)) {
        if (m_frame)
            m_frame->setWidget(nullptr);
        return;
    }
    if (!m_frame) // made again when the window it was in went
        m_frame = new RingFrame(focused);
    // A control that shows what it holds in a child which hands it the keys (a shortcut
    // recorder's field) is ringed around that child.
    QWidget* shown = focused;
    for (QWidget* child : focused->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->focusProxy() == focused && child->isVisible()) {
            shown = child;
            break;
        }
    }
    m_frame->setWidget(shown);
    m_frame->raise();
}
