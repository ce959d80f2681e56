#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

// Icons named by SF Symbols names (the names stored with prompts), drawn from bundled
// monochrome SVGs and tinted on demand. An unknown name gives an empty pixmap.
namespace SymbolIcons {

bool has(const QString& symbolName);
// Every name with a bundled drawing, sorted.
QStringList names();
QPixmap pixmap(const QString& symbolName, const QColor& color, int logicalSize, qreal devicePixelRatio = 1.0);
QIcon icon(const QString& symbolName, const QColor& color, int logicalSize = 16);
// What the drawing shows, in the words a person would use ("AI", "Magic wand"): the name a screen
// reader says for it. A name without a drawing gives itself, its dots as spaces.
QString description(const QString& symbolName);

} // namespace SymbolIcons
