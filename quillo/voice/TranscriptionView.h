#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

class TranscriptionViewModel;

// The level bars' geometry, shared by the display and its tests.
namespace Waveform {
// L: the level scaled so that 1/1500 is already full height, never below 0.05.
float scaledLevel(float level);
// One bar per 6 pixels of width.
int barCount(qreal width);
// Height of bar `index` of `count` in a view `height` high, at time `seconds` (wall clock), with the
// appearance bump (0 when settled, 2 at its peak).
qreal barHeight(int index, int count, qreal height, float level, double seconds, qreal bump = 0);
}

// The heads-up display of one dictation, hosted by the bottom panel. It only shows: its owner starts
// and ends the recording. It follows the view model and shows one face: a start-up ring, live level bars, three pulsing
// dots, the same dots while the paste waits for its turn, a short message when the dictation failed, "Pasted!" when
// the view model asks to close after a paste, or nothing. When the view model raises shouldHideWindow it runs its close
// sequence and then asks its owner to close the panel (closeRequested).
class TranscriptionView : public QWidget {
    Q_OBJECT
public:
    enum class Face { Initializing, Processing, Recording, Pasting, Message, Pasted, Empty };

    explicit TranscriptionView(TranscriptionViewModel* viewModel, QWidget* parent = nullptr);

    Face face() const;
    QSize sizeHint() const override;
    // The width the current face needs (a message is wider than the bars).
    int preferredWidth() const;

    static QColor accentColor();
    // What screen readers hear for the current face (the panel's accessible name).
    QString spokenState() const;

signals:
    void closeRequested();
    // The close sequence began: the face stays shownMs, then fades and closeRequested follows.
    void closing(int shownMs);
    void faceChanged(TranscriptionView::Face face);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onViewModelChanged();
    void runCloseSequence();
    void updateAnimation();
    void paintRing(QPainter& painter, const QRectF& area, double seconds);
    void paintBars(QPainter& painter, const QRectF& area);
    void paintPasted(QPainter& painter, const QRectF& area, double seconds);
    void paintMessage(QPainter& painter, const QRectF& area);

    QPointer<TranscriptionViewModel> m_viewModel;
    bool m_ownInitializing = true;
    bool m_appeared = false;
    bool m_lastShouldHide = false;
    Face m_lastFace = Face::Initializing;
    QElapsedTimer m_faceClock;   // since the current face appeared
    QElapsedTimer m_appearClock; // since the display appeared
    QTimer m_animation;
};

// The three pulsing dots on their own, for screens that show "working" without a dictation.
class ProcessingAnimation : public QWidget {
    Q_OBJECT
public:
    explicit ProcessingAnimation(QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(56, 28); }

    // Draws the dots `seconds` into their animation, centred in `area`.
    static void paintDots(QPainter& painter, const QRectF& area, double seconds);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QElapsedTimer m_clock;
    QTimer m_frames;
};
