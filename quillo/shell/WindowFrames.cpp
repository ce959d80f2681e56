#include "WindowFrames.h"

#include "UserDefaults.h"
#include "WindowFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowFrames {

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
    // Moved (and shrunk) whole into the screen that shows most of it; a frame on no screen at all
    // (a monitor since unplugged) is dropped, and the window opens as if none were saved.
    QScreen* best = nullptr;
    qint64 bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
        const QRect shown = screen->availableGeometry().intersected(frame);
        const qint64 area = qint64(shown.width()) * shown.height();
        if (!shown.isEmpty() && area > bestArea) {
            best = screen;
            bestArea = area;
        }
    }
    return best ? WindowFit::fitted(frame, best->availableGeometry()) : QRect();
}

bool restore(QWidget* window, const QString& key)
{
    const QRect frame = saved(key);
    if (frame.isEmpty())
        return false;
    const QSize size = frame.size().expandedTo(window->minimumSize()).boundedTo(window->maximumSize());
    window->resize(size);
    // A window that cannot take the saved size (the walk-through's is fixed, the dashboard's has a
    // minimum: they share their frame) opens centred where the other was, not hung from its corner.
    if (size == frame.size())
        window->move(frame.topLeft());
    else
        window->move(QRectF(frame).center().toPoint() - QPoint(size.width() / 2, size.height() / 2));
    return true;
}

} // namespace WindowFrames
