#pragma once

#include <QLoggingCategory>
#include <QString>
#include <atomic>

Q_DECLARE_LOGGING_CATEGORY(lcAnalytics)

// Library identity, sent as "$lib"/"$lib_version" and in the User-Agent header.
inline constexpr char analyticsLibraryName[] = "quillo-analytics";
inline constexpr char analyticsLibraryVersion[] = "1.0.0";

// The analytics debug switch: process-wide, off by default. Every diagnostic of the client is
// printed only while it is on, so the application prints nothing from here in normal use.
extern std::atomic<bool> analyticsDebugLogging;

inline bool analyticsDebugOn() { return analyticsDebugLogging.load(std::memory_order_relaxed); }

// One line "[Analytics] " + message (a message that already starts with the prefix is printed
// as it is), while the switch is on. Hot paths test analyticsDebugOn() before building text.
void analyticsLog(const QString& message);

// A double in its default text form: shortest digits, always with a decimal point ("5.0", "2.5").
QString analyticsDoubleText(double value);
