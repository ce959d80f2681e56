#pragma once

#include <QString>

class AppDelegate;
class UserDefaults;

// What the start found wrong, told to the user once the shell is up: a desktop without X11
// (`limitation`, empty when there is none), a settings file or a long list that could not be
// read (each kept as a copy), a settings file that cannot be written (told at the first failed
// write when it looked writable at the start).
void tellStartupProblems(AppDelegate& delegate, UserDefaults& defaults, const QString& limitation);
