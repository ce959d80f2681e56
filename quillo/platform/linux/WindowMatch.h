#pragma once

#include <QList>
#include <QRect>
#include <QString>

// Which of an application's accessible top-level windows is the X window the user was in. The
// accessibility tree knows no X window ids, and once our picker has the focus no window of the
// application is active any more: the window is told apart by its title, then by its place.
namespace WindowMatch {

struct Candidate {
    QString name;  // the accessible window's name (its title)
    QRect extents; // on the screen; empty when unknown
    bool active = false;
};

// Farther than this (sum of the four edge differences, px) is another window's place: toolkits
// report the content area, or the frame with its decoration, so a few pixels differ.
constexpr int placeTolerance = 64;

// The index of the candidate that is the window of `title` at `frame`; -1 when none can be told to
// be it (a wrong window's text is worse than none).
int choose(const QList<Candidate>& candidates, const QString& title, const QRect& frame);

} // namespace WindowMatch
