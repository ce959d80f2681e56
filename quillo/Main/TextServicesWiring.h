#pragma once

#include "CurrentLineFix.h"
#include "PromptPickerController.h"

#include "WindowSystem.h"

class SelectionCapture;
class TextPaster;
class WindowContextCollector;
struct Platform;

// The fix road's hooks made from the platform's text services: selection capture, paste-back,
// the window-context walk, the active window and the clipboard.
class TextServicesWiring {
public:
    TextServicesWiring(Platform& platform, SelectionCapture& capture, TextPaster& paster, WindowContextCollector& context);

    // Where a fix of text taken from `window` goes back to: pasted only while that window is
    // still the active one (the paster activates and confirms it first).
    PasteTarget pasteTarget(const WindowInfo& window);
    PromptPickerController::Hooks pickerHooks();
    CurrentLineFix::Hooks lineFixHooks();
    std::function<void(const QString&)> clipboardSetter();

    // The window of the last capture (the picker's source).
    WindowInfo lastCaptureWindow() const { return m_lastCaptureWindow; }

private:
    std::function<void(std::function<void(std::optional<QString>)>)> captureHook();

    Platform& m_platform;
    SelectionCapture& m_capture;
    TextPaster& m_paster;
    WindowContextCollector& m_context;
    WindowInfo m_lastCaptureWindow;
};
