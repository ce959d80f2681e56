#pragma once

#include "LineBreaking.h"

#include <QLayout>
#include <QWidget>

#include <optional>

// Children placed one after another along an axis and wrapped into further lines when the room is
// used up, like words in a paragraph. Written in two directions: breadth, along which items follow
// each other within a line (the width of a horizontal flow), and depth, across which lines follow
// each other. Lines are recomputed for every query; the breaking itself is LineBreaking's.

// Where something sits in the free room along one direction.
enum class FlowAlignment { Leading, Center, Trailing };

// A child of no size that moves the next child onto a new line.
class LineBreak : public QWidget {
    Q_OBJECT
public:
    explicit LineBreak(QWidget* parent = nullptr);
};

class FlowLayout : public QLayout {
    Q_OBJECT
public:
    struct Options {
        std::optional<qreal> itemSpacing;   // absent: the style's spacing between the two neighbours
        std::optional<qreal> lineSpacing;   // absent: the style's spacing between the two lines' contents
        bool justified = false;             // stretch every line's gaps to the full breadth
        bool distributeItemsEvenly = false; // optimal-fit breaking (even lines) in place of greedy
        FlowAlignment alignmentOnBreadth = FlowAlignment::Leading; // lines against each other
        FlowAlignment alignmentOnDepth = FlowAlignment::Center;    // items within their line
    };

    FlowLayout(Qt::Orientation axis, const Options& options, QWidget* parent = nullptr);
    ~FlowLayout() override;

    Qt::Orientation axis() const { return m_axis; }
    const Options& options() const { return m_options; }

    // How a child grows beyond its size hint; a child without its own takes the default (natural).
    void setFlexibility(QWidget* child, FlexibilityBehavior flexibility);
    void setDefaultFlexibility(FlexibilityBehavior flexibility);
    FlexibilityBehavior defaultFlexibility() const { return m_defaultFlexibility; }
    // A child that always begins a line.
    void setStartInNewLine(QWidget* child, bool startInNewLine);
    void addLineBreak();

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;
    void invalidate() override;

private:
    struct Size {
        qreal breadth = 0;
        qreal depth = 0;
    };
    struct Entry {
        QLayoutItem* item = nullptr;
        std::optional<FlexibilityBehavior> flexibility;
        bool startInNewLine = false;
    };
    struct Placed {
        QLayoutItem* item = nullptr;
        Size size;
        qreal leadingSpace = 0;
    };
    struct Line {
        QList<Placed> items;
        Size size;
        qreal leadingSpace = 0;
        bool onlyLineBreak = false;
    };

    Size toSize(const QSizeF& size) const;
    QSizeF fromSize(const Size& size) const;
    QList<Line> arrange(qreal availableBreadth) const;
    Size totalSize(const QList<Line>& lines, qreal availableBreadth) const;
    qreal styleSpacing(QSizePolicy::ControlTypes first, QSizePolicy::ControlTypes second, Qt::Orientation) const;
    Entry* entryFor(QWidget* child);

    Qt::Orientation m_axis;
    Options m_options;
    FlexibilityBehavior m_defaultFlexibility = FlexibilityBehavior::Natural;
    QList<Entry> m_entries;
    mutable std::optional<std::pair<int, int>> m_heightForWidth;
};

// The horizontal flow: rows that wrap downwards.
class HFlowLayout : public FlowLayout {
    Q_OBJECT
public:
    explicit HFlowLayout(const Options& options = {}, QWidget* parent = nullptr);
};

// A widget whose children flow in rows; the flexibility set here applies to every child that sets
// none of its own.
class HFlow : public QWidget {
    Q_OBJECT
public:
    explicit HFlow(const FlowLayout::Options& options = {}, QWidget* parent = nullptr);

    HFlowLayout* flowLayout() const { return m_layout; }
    void addWidget(QWidget* child) { m_layout->addWidget(child); }
    void setFlexibility(FlexibilityBehavior flexibility) { m_layout->setDefaultFlexibility(flexibility); }

private:
    HFlowLayout* m_layout;
};
