#include "WindowFrames.h"

#include "UserDefaults.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowFrames {

namespace {
// A frame must show this much of itself on some screen, or its title bar could be out of reach.
constexpr int kVisibleMargin = 40;
}

void save(const QWidget* window, const QString& key)
{
    // The position with the desktop frame, as move() takes it back.
    const QRect frame(window->pos(), window->size());
    if (frame.isEmpty())
        return;
    UserDefaults::standard().setString(key,
        QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height()));
}

QRect saved(const QString& key)
{
    const QStringList parts = UserDefaults::standard().stringValue(key).value_or(QString()).split(QLatin1Char(' '),
        Qt::SkipEmptyParts);
    if (parts.size() != 4)
        return {};
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        if (!ok)
            return {};
    }
    const QRect frame(values[0], values[1], values[2], values[3]);
    if (frame.isEmpty())
        return {};
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(frame);
        if (shown.width() >= kVisibleMargin && shown.height() >= kVisibleMargin)
            return frame;
    }
    return {};
}

bool restore(QWidget* window, const QString& key)
{
    const QRect frame = saved(key);
    if (frame.isEmpty())
        return false;
    window->resize(frame.size().expandedTo(window->minimumSize()).boundedTo(window->maximumSize()));
    window->move(frame.topLeft());
    return true;
}

} // namespace WindowFrames
