#pragma once

#include <QColor>
#include <QWidget>

class WindowSystem;

// The overlay that carries the dictation display: frameless, above other windows, and never
// activated, so typing stays in the user's application. It is created fully transparent
// (window opacity 0) for its owner to fade in, and never closes itself. The window system (may be
// null) puts it on every workspace and says whether its clear corners need cutting away.
class BottomPanel : public QWidget {
    Q_OBJECT
public:
    explicit BottomPanel(const QRect& contentRect, WindowSystem* windows = nullptr, QWidget* parent = nullptr);

    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& color);
    void setContentView(QWidget* content);
    QWidget* contentView() const { return m_content; }

    static Qt::WindowFlags windowFlagsFor();

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    WindowSystem* m_windows;
    QColor m_background = QColor(0, 0, 0, 204);
    QWidget* m_content = nullptr;
};
