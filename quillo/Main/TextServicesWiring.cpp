/*
 * Turns the platform's selection capture, paster, window-context collector, window system and
 * clipboard into the plain function hooks that the prompt picker and the current-line fix take.
 * The capture hook records the window each selection came from, and the picker's source-window and
 * context hooks read that record later, so they rely on a capture having run before them. The
 * hooks hold this or raw service pointers, so the wiring and the platform must outlive the
 * controllers that keep them.
 */
#include "TextServicesWiring.h"

#include "ClipboardService.h"
#include "KeySynthesizer.h"
#include "Platform.h"
#include "SelectionCapture.h"
#include "TextPaster.h"
#include "WindowContextCollector.h"

TextServicesWiring::TextServicesWiring(Platform& platform, SelectionCapture& capture, TextPaster& paster,
    WindowContextCollector& context)
    : m_platform(platform)
    , m_capture(capture)
    , m_paster(paster)
    , m_context(context)
{
}

PasteTarget TextServicesWiring::pasteTarget(const WindowInfo& window)
{
    WindowSystem* windows = m_platform.windows.get();
    TextPaster* paster = &m_paster;
    PasteTarget target;
    // A window id of 0 never counts as still there, so text is never pasted into an unknown source
    // window.
    target.userStillThere = [windows, id = window.id] { return id != 0 && windows->activeWindowId() == id; };
    // The paster activates the window and confirms it before it pastes.
    target.activateSource = [](std::function<void(bool)> done) { done(true); };
    target.paste = [paster, window](const QString& text, const QString& selection, std::function<void(bool)> done) {
        // Only Outcome::Pasted counts as success; every other outcome reports false.
        paster->pasteText(text, selection, window, [done](TextPaster::Outcome outcome) { done(outcome == TextPaster::Outcome::Pasted); });
    };
    return target;
}

std::function<void(std::function<void(std::optional<QString>)>)> TextServicesWiring::captureHook()
{
    return [this](std::function<void(std::optional<QString>)> done) {
        m_capture.getSelectedText([this, done](const CapturedSelection& selection) {
            // Stored here for recordSourceWindow and collectContext, which read it after the
            // capture.
            m_lastCaptureWindow = selection.window;
            done(selection.text);
        });
    };
}

PromptPickerController::Hooks TextServicesWiring::pickerHooks()
{
    PromptPickerController::Hooks hooks;
    hooks.captureSelection = captureHook();
    hooks.recordSourceWindow = [this] {
        WindowInfo window = m_lastCaptureWindow;
        // When the captured window is not valid the active window is used instead, and if there is
        // none either, the source has only an empty app name, with no activate and no paste
        // target.
        if (!window.isValid())
            window = m_platform.windows->activeWindow().value_or(WindowInfo());
        PromptPickerController::SourceWindow source;
        source.appName = window.appName;
        if (window.isValid()) {
            WindowSystem* windows = m_platform.windows.get();
            source.activate = [windows, id = window.id] { windows->activate(id, [](bool) {}); };
            source.pasteTarget = pasteTarget(window);
        }
        return source;
    };
    hooks.collectContext = [this](std::function<void(std::optional<QStringList>)> done) {
        m_context.collectMessages(m_lastCaptureWindow, [done](const std::optional<WindowContextCollector::Records>& records) {
            if (!records) {
                done(std::nullopt);
                return;
            }
            QStringList texts;
            for (const AccessibilityElementInfo& record : *records) {
                // Records without text are skipped; a failed walk gives nullopt, while an empty
                // one gives an empty list.
                if (record.text)
                    texts << *record.text;
            }
            done(texts);
        });
    };
    hooks.setClipboardText = clipboardSetter();
    return hooks;
}

CurrentLineFix::Hooks TextServicesWiring::lineFixHooks()
{
    CurrentLineFix::Hooks hooks;
    KeySynthesizer* keys = m_platform.keys.get();
    WindowSystem* windows = m_platform.windows.get();
    hooks.selectToLineStart = [keys, windows](std::function<void()> done) {
        const std::optional<WindowInfo> active = windows->activeWindow();
        // The active window at send time decides the chord's terminal form, and done runs whatever
        // the chord's result.
        keys->sendChord(KeySynthesizer::Chord::SelectToLineStart, active && active->isTerminal, [done](bool) { done(); });
    };
    hooks.captureSelection = captureHook();
    hooks.recordTarget = [this, windows]() -> std::optional<PasteTarget> {
        const std::optional<WindowInfo> active = windows->activeWindow();
        // With no active window there is nowhere to paste the fixed line back into.
        if (!active)
            return std::nullopt;
        return pasteTarget(*active);
    };
    return hooks;
}

std::function<void(const QString&)> TextServicesWiring::clipboardSetter()
{
    ClipboardService* clipboard = m_platform.clipboard.get();
    return [clipboard](const QString& text) { clipboard->setText(text); };
}
