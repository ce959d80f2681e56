#pragma once

#include <QWidget>

// A keycap showing one key of a shortcut. Keys taller than 40 px are drawn raised (a 4 px band of
// the key's side under the face); a recording keycap is nearly transparent with a white label.
// The values given at construction stay for the keycap's life. A key name too long for the
// face ("Right Ctrl") is drawn smaller rather than cut off.
class KeyboardButton : public QWidget {
    Q_OBJECT
public:
    struct Geometry {
        qreal keyWidth;
        qreal labelSize;
        bool raised;
    };
    static Geometry geometry(qreal width, qreal height, bool square);

    KeyboardButton(qreal width, qreal height, bool square, const QString& iconName, bool recording,
        QWidget* parent = nullptr);

    QString iconName() const { return m_iconName; }
    bool isRecording() const { return m_recording; }
    bool isSquare() const { return m_square; }
    QSize sizeHint() const override;
    // The label's font: the geometry's size, smaller when a long key name would not fit the face.
    QFont labelFont() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal m_width;
    qreal m_height;
    bool m_square;
    QString m_iconName;
    bool m_recording;
};
