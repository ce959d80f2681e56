#pragma once

#include <QWidget>

class BlurView;

// The dark rounded style of the application's stand-alone windows: the HUD material behind the
// content, a thin white rim that shows along the top and fades out downwards, and a dark palette
// for everything inside whatever the desktop's theme.
class DarkWindowFrame : public QWidget {
    Q_OBJECT
public:
    explicit DarkWindowFrame(QWidget* content = nullptr, QWidget* parent = nullptr);
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    static QPalette darkPalette();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    BlurView* m_background;
    QWidget* m_rim; // above the content, so the content cannot cover it
    QWidget* m_content = nullptr;
};
