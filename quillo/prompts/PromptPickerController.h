#pragma once

#include "CapturedSelection.h"
#include "GeneratedTextPreview.h"
#include "SuggestionView.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

#include "FloatingPanel.h"
class Analytics;
class Paster;
class TextFixController;
class UserDefaults;
class WindowContextSource;
class WindowSystem;

struct PromptPickerOptions {
    std::function<QRect()> screenGeometry;          // default: the primary screen
    Analytics* analytics = nullptr;                 // default: Analytics::shared()
    GeneratedTextPreview::EditorFactory makeEditor; // default: the web editor
    UserDefaults* defaults = nullptr;               // default: the standard defaults
    WindowSystem* windows = nullptr;                // the panel's workspace, compositing and keyboard; may be null
};

// The prompt picker near the top of the screen, opened on the selection the shell read from the
// user's window before the picker took the focus. With nothing selected the picker opens in reply
// mode and the visible text of the source window is read as the reply's context. Running a prompt
// hands the text to the fix road, which pastes the answer back into the source window.
class PromptPickerController : public QObject, private SuggestionActions {
    Q_OBJECT
public:
    using Options = PromptPickerOptions;

    // `paster` takes the reply-mode copies; `context` reads the source window's text.
    PromptPickerController(TextFixController& fix, Paster& paster, WindowContextSource& context, Options options = {},
        QObject* parent = nullptr);
    ~PromptPickerController() override;

    // The prompt-picker shortcut, before the selection is read: true when it must be read for a
    // new picker, false when the open picker came forward or a selection is read for one already.
    // A picker the user left (pressed outside it, or gave the focus to another window) closes at
    // once, and a new one is read for.
    bool startOpening();
    // An open picker the user has not left: the shortcut brings it forward. Hears first the
    // pointer's presses made before (a round trip, only while a picker is open).
    bool pickerStays();
    // Opens the picker on what the shortcut read (reply mode when it is blank) and ends the opening;
    // an abandoned capture (cancelled, or its window left) opens nothing.
    void openOnSelection(const CapturedSelection& selection);
    // Opens the picker on a given text (the onboarding's practice steps); `source` is where a
    // picking-mode fix goes back to (none: the clipboard). A `truncated` selection (cut at the
    // capture cap) is never sent: its fix is refused with a notice.
    FloatingPanel* openWithText(const QString& selectedText, bool isReplyMode, const WindowInfo& source = {},
        bool truncated = false, quint64 since = 0);

    // The open picker panel (the controller's "suggestion window"), or nothing.
    FloatingPanel* panel() const { return m_panel; }
    // Closes the open picker; does nothing when there is none.
    void closePanel();

    // Where the panel goes on a screen: centred a little left of the middle, near the top.
    static QRect panelGeometry(const QRect& screen, bool isReplyMode);

signals:
    void panelOpened(FloatingPanel* panel);
    // The open panel's field holds the focus and its keys work (Return runs, Escape closes).
    void takingKeys(FloatingPanel* panel);
    void panelClosed();

private:
    // SuggestionActions: what the open picker's content asks for.
    void triggerFix(const SuggestionView& view, const QString& text, const QString& instruction, bool isReplyMode,
        TextFixController::Completion completion, TextFixController::Failure failure) override;
    void closePanelOf(const SuggestionView& view) override;
    void collectContext(const WindowInfo& source, int opening);

    TextFixController& m_fix;
    Paster& m_paster;
    WindowContextSource& m_context;
    Options m_options;
    QPointer<FloatingPanel> m_panel;
    // Where each open view's text came from, and whether it was cut at the capture cap.
    struct Opening {
        WindowInfo source;
        bool truncated = false;
        quint64 since = 0; // the loans' mark of the key press that opened it (CapturedSelection::since)
    };
    QHash<const SuggestionView*, Opening> m_openings;
    bool m_capturing = false;
    int m_opening = 0;
};
