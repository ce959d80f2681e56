#pragma once

#include "Paster.h"
#include "PracticeTextView.h"
#include "PromptPickerController.h"
#include "TextFixController.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <optional>

class ClipboardService;
class FloatingPanel;
class QWindow;

// The text fix of the onboarding's practice pages: the real prompt picker and the real fix
// request, with the answer written straight into the practice box it was read from. The box is in
// our own window, so no paste chord is sent (it would have to fight the picker for the focus).
// One picker at a time; a failed fix is reported in plain words through notice().
//
// The prompt shortcut owns what is typed after it, as on the desktop: from the press until the
// picker takes keys, the keys typed into our windows are kept and then typed into the picker (text
// into its search field, the moves, Return, Escape). Keys with Ctrl, Alt or Super held, and the
// modifiers themselves, stay where they are typed: the picker takes none of them, and the page
// keeps seeing its shortcuts.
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
    // A picker still open is replaced. The keys typed from now on are held for it (holdKeys()).
    FloatingPanel* openPicker(PracticeTextView* box, const QString& text, std::optional<PracticeRange> range,
        std::optional<QRect> geometry = std::nullopt);
    bool isPickerOpen() const;
    FloatingPanel* panel() const;
    void closePicker();
    // The prompt shortcut was pressed and the page opens the picker later, out of the key's event:
    // the keys typed meanwhile are held for it already. Never held long without a picker.
    void holdKeys();
    // No picker opens after all: the keys held go where they were typed.
    void giveKeysBack();
    bool holdsKeys() const { return m_holding; }

    TextFixController& fix() const { return *m_fix; }

signals:
    // A fix that did not change the practice text, and why.
    void notice(const QString& message);
    // A fix answer went into the practice box.
    void applied();
    void pickerOpened(FloatingPanel* panel);
    void pickerClosed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key press held for the picker, as it entered one of our windows.
    struct HeldKey {
        QPointer<QWindow> window;
        int key = 0;
        Qt::KeyboardModifiers modifiers;
        QString text;
        quint32 scanCode = 0;
        quint32 virtualKey = 0;
        quint32 nativeModifiers = 0;
    };
    void pickerTakesKeys(FloatingPanel* panel);
    void typeHeldKeys(FloatingPanel* panel);
    // Ends the hold and hands over what it kept.
    QList<HeldKey> stopHolding();

    void pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done,
        quint64 since = 0) override;
    void copyToClipboard(const QString& text) override;

    class NoContext;
    std::unique_ptr<NoContext> m_context;
    QPointer<ClipboardService> m_clipboard;
    std::unique_ptr<TextFixController> m_fix;
    std::unique_ptr<PromptPickerController> m_picker;
    QPointer<PracticeTextView> m_box;
    std::optional<PracticeRange> m_range;
    bool m_holding = false;
    QList<HeldKey> m_held;
    QPointer<FloatingPanel> m_heldFor; // the picker the held keys wait for; none: it is not open yet
    QTimer m_holdBound;                // no picker by then: the keys go back
};
