/*
 * Renders the tray glyph from a bundled SVG (busy or idle) into a transparent image of a given
 * height, and packs the 18 and 36 px renderings into one icon for the desktop to pick by pixel
 * density.
 */
#include "TrayIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

static void initShellResources() { Q_INIT_RESOURCE(resources); }

QImage renderTrayIcon(bool busy, int height)
{
    initShellResources();
    QSvgRenderer renderer(
        busy ? QStringLiteral(":/icons/MenuLogoBusy.svg") : QStringLiteral(":/icons/MenuLogoWhite.svg"));
    const QSize natural = renderer.defaultSize().isValid() ? renderer.defaultSize() : QSize(18, 18);
    // The width follows the drawing's aspect ratio: a 20×16 drawing at height 18 gives
    // qRound(22.5) = 23. The result is never below 1.
    const int width = qMax(1, qRound(height * double(natural.width()) / natural.height()));
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

QIcon trayIcon(bool busy)
{
    QIcon icon;
    for (int height : {18, 36})
        icon.addPixmap(QPixmap::fromImage(renderTrayIcon(busy, height)));
    return icon;
}
