#pragma once

#include <QApplication>
#include <QFont>

// The application's font scaled by `factor` while it lives (a user's larger desktop font), then
// given back.
class ScaledApplicationFont {
public:
    explicit ScaledApplicationFont(qreal factor)
        : m_original(QApplication::font())
    {
        QFont larger = m_original;
        larger.setPointSizeF(m_original.pointSizeF() * factor);
        QApplication::setFont(larger);
    }
    ~ScaledApplicationFont() { QApplication::setFont(m_original); }
    ScaledApplicationFont(const ScaledApplicationFont&) = delete;
    ScaledApplicationFont& operator=(const ScaledApplicationFont&) = delete;

private:
    QFont m_original;
};
