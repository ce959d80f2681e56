/*
 * Stores the delegate and, at construction, has the delegate's shortcut service register its
 * shortcuts when both the delegate and the service exist.
 */
#include "AppState.h"

#include "AppDelegate.h"
#include "ShellServices.h"
#include "ShortcutService.h"

AppState::AppState(AppDelegate* delegate)
{
    selectedText.clear();
    appDelegate = nullptr;
    appDelegate = delegate;
    setupKeyboardShortcuts();
}

void AppState::setupKeyboardShortcuts()
{
    if (appDelegate && appDelegate->shortcuts())
        appDelegate->shortcuts()->setupKeyboardShortcuts();
}
