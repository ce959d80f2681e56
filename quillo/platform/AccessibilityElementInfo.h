#pragma once

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <optional>

// One element of a window's accessibility tree. The platform fills every field but depth from
// the element itself and `children` with the element's own children; the window-context walk then
// rebuilds `children` as the records of all descendants.
struct AccessibilityElementInfo {
    int depth = 0;
    QString role;
    QString subrole;
    std::optional<QString> text;         // the element's text content, when it has one
    std::optional<QString> selectedText; // set for editable text; "" when nothing is selected
    QStringList labels;                  // its name, then its description, each when not empty
    std::optional<QRectF> frame;         // screen coordinates, y grows downwards
    QList<AccessibilityElementInfo> children;
};
