#pragma once

#include <QWidget>

// The frosted background of the overlay surfaces. Without a compositor nothing behind a window
// can be blurred, so the material is a semi-opaque dark fill; intensity scales its opacity
// (0: invisible, 1: full).
class BlurView : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal intensity READ intensity WRITE setIntensity)
public:
    enum class Material { HudWindow, UltraThick, UltraThin };

    explicit BlurView(Material material = Material::HudWindow, QWidget* parent = nullptr);

    qreal intensity() const { return m_intensity; }
    void setIntensity(qreal intensity);
    Material material() const { return m_material; }
    void setMaterial(Material material);
    void setCornerRadius(qreal radius);

    // The colour a material shows at full intensity.
    static QColor fill(Material material);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Material m_material;
    qreal m_intensity = 1.0;
    qreal m_cornerRadius = 0.0;
};
