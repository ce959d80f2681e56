/*
 * Test doubles for the shell's window builder and shortcut service that record calls instead of
 * building real windows or registering keys. FakeWindows makes a plain QWidget, named for its
 * kind, for each create call and counts them by that name; a kind listed in `missing` is reported
 * as not provided and makes nothing. FakeShortcuts counts each setup step, logs enable and disable
 * calls, and answers display text from its `shortcuts` map.
 */
#pragma once

#include "ShellServices.h"
#include "ShortcutService.h"

#include <QHash>
#include <QMap>
#include <QWidget>

class FakeWindows final : public ShellWindows {
public:
    bool provides(Kind kind) const override { return !missing.contains(kind); }
    QWidget* createDashboard(ShellActions&) override { return make(Kind::Dashboard, "dashboard"); }
    QWidget* createOnboarding(ShellActions&) override { return make(Kind::Onboarding, "onboarding"); }
    QWidget* createSettings(ShellActions&) override { return make(Kind::Settings, "settings"); }
    QWidget* createPromptEditor(ShellActions&) override { return make(Kind::PromptEditor, "promptEditor"); }
    QWidget* createVocabulary(ShellActions&) override { return make(Kind::Vocabulary, "vocabulary"); }

    // A window this build does not provide is not made, as in the real builders.
    QWidget* make(Kind kind, const QString& name)
    {
        if (missing.contains(kind))
            return nullptr;
        // Counted by object name: two createSettings calls leave created["settings"] at 2.
        ++created[name];
        // The window has no parent and the fake keeps no pointer to it, so the caller deletes it.
        auto* window = new QWidget;
        window->setObjectName(name);
        return window;
    }
    QMap<QString, int> created;
    QList<Kind> missing;
};

class FakeShortcuts final : public ShortcutService {
public:
    void setupKeyboardShortcuts() override { ++registrations; }
    void applyCustomShortcut() override { ++customApplied; }
    void setupFnKeyMonitor() override { ++fnMonitors; }
    void setupAllShortcuts() override
    {
        // One call raises fnMonitors, registrations and customApplied by one each, in this order.
        setupFnKeyMonitor();
        setupKeyboardShortcuts();
        applyCustomShortcut();
    }
    void setEnabled(const QStringList& names, bool enabled) override
    {
        // enabledState keeps only the last value per name, while enableCalls keeps every call:
        // disabling then enabling "fix" leaves true and two log entries.
        for (const QString& name : names) {
            enabledState[name] = enabled;
            enableCalls << (enabled ? "enable " : "disable ") + name;
        }
    }
    std::optional<QString> displayText(const QString& name) const override
    {
        // A name never set gives nullopt, not an empty string, so "no shortcut" differs from an
        // empty one.
        if (!shortcuts.contains(name))
            return std::nullopt;
        return shortcuts.value(name);
    }

    int registrations = 0;
    int customApplied = 0;
    int fnMonitors = 0;
    QHash<QString, bool> enabledState;
    QStringList enableCalls; // "enable NAME" / "disable NAME", in order
    QHash<QString, QString> shortcuts;
};
