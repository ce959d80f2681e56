/*
 * Paints a flat, possibly rounded fill whose colour comes from the material and whose opacity
 * comes from the intensity.
 */
#include "BlurView.h"

#include "ViewKit.h"

#include <QPainter>
#include <QPainterPath>

BlurView::BlurView(Material material, QWidget* parent)
    : QWidget(parent)
    , m_material(material)
{
    // It only paints, so clicks reach whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void BlurView::setIntensity(qreal intensity)
{
    // Values outside 0 to 1 are clamped: 1.5 becomes 1 and -0.2 becomes 0.
    m_intensity = qBound(0.0, intensity, 1.0);
    update();
}

void BlurView::setMaterial(Material material)
{
    m_material = material;
    update();
}

void BlurView::setCornerRadius(qreal radius)
{
    m_cornerRadius = radius;
    update();
}

QColor BlurView::fill(Material material)
{
    switch (material) {
    case Material::HudWindow:
        return ViewKit::hudFill();
    case Material::UltraThick:
        return ViewKit::panelFill();
    case Material::UltraThin:
        return ViewKit::footerFill();
    }
    // Reached only by a value outside the enum's members; it falls back to the HUD fill.
    return ViewKit::hudFill();
}

void BlurView::paintEvent(QPaintEvent*)
{
    // At zero intensity nothing is painted at all.
    if (m_intensity <= 0.0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Opacity multiplies the fill colour's own alpha, so half intensity halves whatever alpha the
    // material has.
    painter.setOpacity(m_intensity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill(m_material));
    if (m_cornerRadius > 0)
        painter.drawRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    else
        painter.drawRect(rect());
}
