#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QListView>
#include <QTimer>

class PromptRowDelegate;
class QVariantAnimation;

// The picker's list of prompts: a list view whose selected row is the picker's selection (also
// its current row while the list has the keyboard), so that screen readers see a list with a
// selected row. The keyboard is in the search field, or in the list after a Tab; the pointer
// highlights the row under it and a click on a row taps it. Rows are painted by
// PromptRowDelegate, only those on screen.
class PromptListView : public QListView {
    Q_OBJECT
public:
    // The rows sit 12 in from the sides, 8 below the top and above the bottom of the list; the
    // bottom margin scrolls with the rows.
    static inline const QMargins margins{12, 8, 12, 8};

    explicit PromptListView(QWidget* parent = nullptr);

    // How far the gray hover highlight of a row has faded in: 0 (none) to 1.
    qreal hoverProgress(int row) const;
    // How many whole rows the list shows at once (at least one): what a page key moves.
    int rowsPerPage() const;
    // Scrolls, animated, until the row's bottom edge is the bottom margin above the list's bottom.
    void scrollToRow(int row);
    // The row nearest to `row` that the list shows whole (`row` itself when it does); -1 when none.
    int shownRowNearest(int row) const;

signals:
    void rowTapped(int row);
    // The wheel (or a touchpad) scrolled the list.
    void wheelScrolled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void reset() override;
    void updateGeometries() override;

private:
    void setHoveredRow(int row);
    void stepHover();

    PromptRowDelegate* m_delegate;
    QVariantAnimation* m_scroll;
    int m_pressedRow = -1;
    int m_hoveredRow = -1;
    QHash<int, qreal> m_hover; // rows whose highlight is showing or fading, with its strength
    QTimer m_hoverTick;
    QElapsedTimer m_hoverClock;
};
