#include "SymbolIcons.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by name; outside any namespace.
static void initSymbolResources() { Q_INIT_RESOURCE(icons); }

namespace SymbolIcons {

namespace {
QString resourcePath(const QString& symbolName)
{
    static const bool registered = (initSymbolResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/symbols/") + symbolName + QStringLiteral(".svg");
}
} // namespace

bool has(const QString& symbolName) { return !symbolName.isEmpty() && QFile::exists(resourcePath(symbolName)); }

QStringList names()
{
    static const QStringList all = [] {
        QStringList result;
        const QString probe = resourcePath(QStringLiteral("_"));
        for (const QString& file :
            QDir(probe.left(probe.lastIndexOf('/'))).entryList({QStringLiteral("*.svg")}, QDir::Files))
            result << file.chopped(4);
        result.sort();
        return result;
    }();
    return all;
}

QPixmap pixmap(const QString& symbolName, const QColor& color, int logicalSize, qreal devicePixelRatio)
{
    if (!has(symbolName) || logicalSize <= 0)
        return {};
    const int side = qRound(logicalSize * devicePixelRatio);
    QPixmap result(side, side);
    result.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(symbolName));
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // The SVGs are drawn in black: keep their shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(result.rect(), color);
    painter.end();
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString& symbolName, const QColor& color, int logicalSize)
{
    QIcon result;
    for (qreal ratio : {1.0, 2.0})
        result.addPixmap(pixmap(symbolName, color, logicalSize, ratio));
    return result;
}

} // namespace SymbolIcons
