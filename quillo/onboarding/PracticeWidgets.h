#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QStringList>
#include <QWidget>

class QHBoxLayout;
class NoticeLabel;

// Small pieces shared by the practice pages.
namespace PracticeWidgets {

// The pages' accent green (#7DC270).
QColor accent();

// A label in the pages' white type, word-wrapped and centred unless told otherwise.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent,
    Qt::Alignment alignment = Qt::AlignCenter);

// Fills `row` with one keycap per label, "+" between them (the row is emptied first).
void fillKeycaps(QHBoxLayout* row, const QStringList& labels, qreal size, bool recording, bool plusSigns);

// The page's notice line: hidden until a message comes, read by screen readers as the message.
NoticeLabel* noticeLine(QWidget* parent);

// Shows `message` on the page's notice line, with the way on; an empty message hides the line.
void showNotice(NoticeLabel* notice, const QString& message);

} // namespace PracticeWidgets

// A task's state: an empty ring while it is to do, a green disc with a tick once it is done.
class TaskMark : public QWidget {
    Q_OBJECT
public:
    explicit TaskMark(QWidget* parent = nullptr);
    bool isDone() const { return m_done; }
    void setDone(bool done);
    QSize sizeHint() const override { return QSize(26, 26); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_done = false;
};

// The rounded frame the practice box sits in: a faint white fill and a thin white border.
class PracticeBoxFrame : public QFrame {
    Q_OBJECT
public:
    explicit PracticeBoxFrame(QWidget* content, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};
