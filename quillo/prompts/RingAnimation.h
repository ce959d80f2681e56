#pragma once

#include <QColor>
#include <QWidget>

class QVariantAnimation;

// A faint full ring with a green arc drawn over it again and again, from the top, clockwise.
class RingAnimation : public QWidget {
    Q_OBJECT
    Q_PROPERTY(qreal progress READ progress WRITE setProgress)
public:
    static QColor strawberry() { return QColor::fromRgbF(0.0f, 0.7647059f, 0.0393168f, 1.0f); }
    static constexpr int baseLineWidth = 5;
    // The circle's diameter in a widget of `size`: 28 px, less when the widget is smaller.
    static int ringDiameter(const QSize& size) { return qMin(28, qMin(size.width(), size.height()) - baseLineWidth); }

    explicit RingAnimation(QWidget* parent = nullptr);
    // 0: no arc; 1: the full circle.
    qreal progress() const { return m_progress; }
    void setProgress(qreal progress);
    bool isDrawingStroke() const { return m_drawingStroke; }
    // Opaque colours only, on a backing of its own: a window without compositing cannot blend
    // with what is behind it.
    void setOpaque(bool opaque) { m_opaque = opaque; }
    static QColor backing(); // the panels' colour, opaque
    QSize sizeHint() const override { return QSize(34, 34); }

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_progress = 0.0;
    bool m_drawingStroke = false;
    bool m_opaque = false;
    QVariantAnimation* m_animation;
};
