#pragma once

#include "ViewKit.h"

#include <QApplication>
#include <QFontInfo>
#include <QPalette>

// The prompt editor window's look: the desktop's own palette (it is an ordinary window, light or
// dark as the desktop is), with font sizes that grow with the desktop's font.
namespace PromptEditorStyle {

// The body size the layout was drawn for; a larger desktop font scales every text with it.
inline constexpr qreal designBodyPixels = 13.0;

inline qreal fontScale() { return qMax<qreal>(1.0, QFontInfo(QApplication::font()).pixelSize() / designBodyPixels); }

inline QFont font(int pixelSize, QFont::Weight weight = QFont::Normal)
{
    return ViewKit::systemFont(qRound(pixelSize * fontScale()), weight);
}

inline int scaled(int pixels) { return qRound(pixels * fontScale()); }

inline QColor secondaryText(const QPalette& palette) { return palette.color(QPalette::PlaceholderText); }
inline QColor accent() { return ViewKit::accentBlue(); }
inline QColor destructive() { return QColor(230, 60, 50); }
inline QColor success() { return QColor(40, 160, 70); }

// Symbol drawn for a stored name that has no bundled drawing; the name itself is kept.
inline const QString unknownSymbol = QStringLiteral("questionmark.square.dashed");

} // namespace PromptEditorStyle
