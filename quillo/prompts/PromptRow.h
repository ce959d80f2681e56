#pragma once

#include <QWidget>

class QLabel;
class QVariantAnimation;

// One row of the picker's list: the prompt's icon and title. The selected row is blue; the
// others are dark and turn gray while the pointer is over them. A click anywhere on the row
// selects and runs it.
class PromptRow : public QWidget {
    Q_OBJECT
public:
    // The icon shown for a title whose prompt has no symbol of its own (or is gone).
    static inline const QString fallbackSymbol = QStringLiteral("wand.and.stars.inverse");

    PromptRow(int index, const QString& title, const QString& symbolName, QWidget* parent = nullptr);

    int index() const { return m_index; }
    QString title() const { return m_title; }
    QString symbolName() const { return m_symbolName; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }

signals:
    void tapped(int index);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setHovered(bool hovered);

    int m_index;
    QString m_title;
    QString m_symbolName;
    bool m_selected = false;
    bool m_hovered = false;
    qreal m_hover = 0.0;
    QLabel* m_icon;
    QLabel* m_label;
    QVariantAnimation* m_animation;
};
