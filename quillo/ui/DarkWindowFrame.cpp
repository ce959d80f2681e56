/*
 * Wraps one content widget in a dark frame made of three stacked children: a BlurView background
 * lowered to the bottom, the content placed through the layout by ViewKit::replaceContent, and a
 * Rim raised above both. The layout positions only the content. resizeEvent stretches the
 * background and the rim over the whole frame by hand, so neither takes part in the layout. Every
 * setContent raises the rim again, keeping it above content added later.
 */
#include "DarkWindowFrame.h"

#include "BlurView.h"
#include "ViewKit.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

// The rim: white at 0.2, seen through a mask that goes from 0.3 at the top to 0 at the bottom.
// A child of its own that lets every click through, kept above the content.
class Rim : public QWidget {
public:
    explicit Rim(QWidget* parent)
        : QWidget(parent)
    {
        // The rim covers the whole frame above the content, so without this attribute the content
        // under it would get no clicks.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        ViewKit::paintFadingRim(painter, rect());
    }
};

} // namespace

DarkWindowFrame::DarkWindowFrame(QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_background(new BlurView(BlurView::Material::HudWindow, this))
    , m_rim(new Rim(this))
{
    setAttribute(Qt::WA_TranslucentBackground);
    setPalette(darkPalette());
    m_background->setCornerRadius(ViewKit::windowCornerRadius);
    // Lowered at once so that the content and the rim, added afterwards, paint over the material.
    m_background->lower();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setContent(content);
}

void DarkWindowFrame::setContent(QWidget* content)
{
    ViewKit::replaceContent(this, m_content, content);
    // Inserting the new content can stack it above the rim, so the rim is raised again to stay
    // visible.
    m_rim->raise();
}

QPalette DarkWindowFrame::darkPalette()
{
    QPalette palette;
    const QColor text(255, 255, 255);
    palette.setColor(QPalette::Window, ViewKit::hudFill());
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, QColor(255, 255, 255, 20));
    palette.setColor(QPalette::AlternateBase, QColor(255, 255, 255, 12));
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(255, 255, 255, 25));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    palette.setColor(QPalette::Highlight, ViewKit::accentBlue());
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::ToolTipBase, QColor(40, 40, 44));
    palette.setColor(QPalette::ToolTipText, text);
    // The two-argument setColor calls above set every colour group; only these three roles get a
    // separate disabled colour.
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(255, 255, 255, 90));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(255, 255, 255, 90));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 90));
    return palette;
}

void DarkWindowFrame::resizeEvent(QResizeEvent* event)
{
    // Neither child belongs to the layout, so both follow the frame's size here.
    m_background->setGeometry(rect());
    m_rim->setGeometry(rect());
    QWidget::resizeEvent(event);
}
