#pragma once

#include "Paster.h"
#include "PracticeTextView.h"
#include "PromptPickerController.h"
#include "TextFixController.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>

class ClipboardService;
class FloatingPanel;

// The text fix of the onboarding's practice pages: the real prompt picker and the real fix
// request, with the answer written straight into the practice box it was read from. The box is in
// our own window, so no paste chord is sent (it would have to fight the picker for the focus).
// One picker at a time; a failed fix is reported in plain words through notice().
class PracticeFixRoad : public QObject, private Paster {
    Q_OBJECT
public:
    // `services` and `deviceId` as the application's own fix road has them; `clipboard` takes the
    // picker's copies (its "Copy to Clipboard", may be null); nothing else of the practice touches it.
    PracticeFixRoad(const TextFixServices& services, std::optional<QString> deviceId, ClipboardService* clipboard,
        PromptPickerOptions pickerOptions = {}, QObject* parent = nullptr);
    ~PracticeFixRoad() override;

    // Opens the picker on `text`, read from `range` of `box`; the answer replaces that range.
    // `geometry` places the panel (none: the picker's usual place near the top of the screen).
    // A picker still open is replaced.
    FloatingPanel* openPicker(PracticeTextView* box, const QString& text, std::optional<PracticeRange> range,
        std::optional<QRect> geometry = std::nullopt);
    bool isPickerOpen() const;
    FloatingPanel* panel() const;
    void closePicker();

    TextFixController& fix() const { return *m_fix; }

signals:
    // A fix that did not change the practice text, and why.
    void notice(const QString& message);
    // A fix answer went into the practice box.
    void applied();
    void pickerOpened(FloatingPanel* panel);
    void pickerClosed();

private:
    void pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done) override;
    void copyToClipboard(const QString& text) override;

    class NoContext;
    std::unique_ptr<NoContext> m_context;
    QPointer<ClipboardService> m_clipboard;
    std::unique_ptr<TextFixController> m_fix;
    std::unique_ptr<PromptPickerController> m_picker;
    QPointer<PracticeTextView> m_box;
    std::optional<PracticeRange> m_range;
};
