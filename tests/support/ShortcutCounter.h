#pragma once

#include "ShortcutRegistry.h"

#include <QString>

// Counts the handler runs of one shortcut name.
struct ShortcutCounter {
    int down = 0;
    int up = 0;
    void attach(ShortcutRegistry& registry, const QString& name)
    {
        registry.onKeyDown(name, [this] { ++down; });
        registry.onKeyUp(name, [this] { ++up; });
    }
};
