/*
 * Looks up symbol drawings in the compiled-in resource folder, one SVG per name, and turns them
 * into tinted pixmaps and two-resolution icons; it also maps names to spoken descriptions.
 * resourcePath is the single place that builds a file path, and its first call registers the
 * resources, so has, names and pixmap all go through it before touching the resource system.
 */
#include "SymbolIcons.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

// Resources of a static library must be registered by name; outside any namespace.
static void initSymbolResources() { Q_INIT_RESOURCE(icons); }

namespace SymbolIcons {

namespace {
QString resourcePath(const QString& symbolName)
{
    // A function-local static runs the registration once, on first use, thread-safe under C++11
    // rules; the comma operator only gives it a value to store.
    static const bool registered = (initSymbolResources(), true);
    Q_UNUSED(registered);
    return QStringLiteral(":/symbols/") + symbolName + QStringLiteral(".svg");
}
} // namespace

// An empty name is refused outright rather than probing a path with nothing before the extension.
bool has(const QString& symbolName) { return !symbolName.isEmpty() && QFile::exists(resourcePath(symbolName)); }

QStringList names()
{
    // Built once, on the first call, and returned by copy afterwards.
    static const QStringList all = [] {
        QStringList result;
        // The dummy name only serves to get the folder from resourcePath, so the folder is spelled
        // in one place and registration has happened before the listing.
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
    // Sized in device pixels: 16 logical at a ratio of 1.5 gives a 24 × 24 pixmap.
    const int side = qRound(logicalSize * devicePixelRatio);
    QPixmap result(side, side);
    // It must start transparent: the SourceIn fill below colours only where the SVG left alpha.
    result.fill(Qt::transparent);
    QSvgRenderer renderer(resourcePath(symbolName));
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    // The SVGs are drawn in black: keep their shape, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    // SourceIn keeps the destination's alpha and takes the source's colour, so antialiased edges
    // keep their partial coverage in the new colour.
    painter.fillRect(result.rect(), color);
    painter.end();
    // Tagging the ratio makes a painter draw this pixmap at logicalSize rather than at side.
    result.setDevicePixelRatio(devicePixelRatio);
    return result;
}

QIcon icon(const QString& symbolName, const QColor& color, int logicalSize)
{
    QIcon result;
    // 1× and 2× variants, so the icon can offer the sharper one on high-density screens.
    for (qreal ratio : {1.0, 2.0})
        result.addPixmap(pixmap(symbolName, color, logicalSize, ratio));
    return result;
}

QString description(const QString& symbolName)
{
    static const QHash<QString, QString> shown{
        {QStringLiteral("arrow.forward.circle"), QStringLiteral("Arrow right in a circle")},
        {QStringLiteral("arrow.left.and.line.vertical.and.arrow.right"), QStringLiteral("Arrows apart from a line")},
        {QStringLiteral("arrow.up.circle.fill"), QStringLiteral("Arrow up in a circle")},
        {QStringLiteral("bolt"), QStringLiteral("Lightning bolt")},
        {QStringLiteral("brain"), QStringLiteral("Brain")},
        {QStringLiteral("bubble.left"), QStringLiteral("Speech bubble")},
        {QStringLiteral("cart.circle"), QStringLiteral("Cart in a circle")},
        {QStringLiteral("character.cursor.ibeam"), QStringLiteral("AI")},
        {QStringLiteral("checkmark.circle.fill"), QStringLiteral("Check mark in a circle")},
        {QStringLiteral("checkmark"), QStringLiteral("Check mark")},
        {QStringLiteral("chevron.left"), QStringLiteral("Chevron left")},
        {QStringLiteral("chevron.right"), QStringLiteral("Chevron right")},
        {QStringLiteral("doc.on.doc"), QStringLiteral("Two pages")},
        {QStringLiteral("envelope.open"), QStringLiteral("Open envelope")},
        {QStringLiteral("flag"), QStringLiteral("Flag")},
        {QStringLiteral("gear"), QStringLiteral("Gear")},
        {QStringLiteral("globe"), QStringLiteral("Globe")},
        {QStringLiteral("keyboard.fill"), QStringLiteral("Keyboard")},
        {QStringLiteral("lightbulb"), QStringLiteral("Light bulb")},
        {QStringLiteral("list.bullet"), QStringLiteral("Bulleted list")},
        {QStringLiteral("magnifyingglass.circle.fill"), QStringLiteral("Magnifying glass in a circle")},
        {QStringLiteral("magnifyingglass"), QStringLiteral("Magnifying glass")},
        {QStringLiteral("mic.circle"), QStringLiteral("Microphone in a circle")},
        {QStringLiteral("pencil"), QStringLiteral("Pencil")},
        {QStringLiteral("person.2.wave.2"), QStringLiteral("Two people")},
        {QStringLiteral("plus.circle.fill"), QStringLiteral("Plus in a circle")},
        {QStringLiteral("power"), QStringLiteral("Power")},
        {QStringLiteral("questionmark.square.dashed"), QStringLiteral("Question mark in a dashed square")},
        {QStringLiteral("questionmark"), QStringLiteral("Question mark")},
        {QStringLiteral("rectangle.portrait.and.arrow.right"), QStringLiteral("Arrow out of a door")},
        {QStringLiteral("speaker.wave.2"), QStringLiteral("Speaker")},
        {QStringLiteral("square.3.layers.3d.down.forward"), QStringLiteral("Stacked layers")},
        {QStringLiteral("star"), QStringLiteral("Star")},
        {QStringLiteral("text.aligncenter"), QStringLiteral("Centred lines")},
        {QStringLiteral("text.alignleft"), QStringLiteral("Left-aligned lines")},
        {QStringLiteral("textformat"), QStringLiteral("Aa")},
        {QStringLiteral("trash.circle.fill"), QStringLiteral("Bin in a circle")},
        {QStringLiteral("wand.and.stars.inverse"), QStringLiteral("Magic wand")},
        {QStringLiteral("waveform"), QStringLiteral("Sound wave")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("Cross in a circle")},
    };
    // The fallback copy is built on every call, found or not; an unlisted "cloud.sun", for
    // example, comes back as "cloud sun".
    return shown.value(symbolName, QString(symbolName).replace(QLatin1Char('.'), QLatin1Char(' ')));
}

} // namespace SymbolIcons
