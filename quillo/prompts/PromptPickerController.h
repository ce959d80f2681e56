#pragma once

#include "FixHooks.h"
#include "GeneratedTextPreview.h"

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QVariantMap>

#include "FloatingPanel.h"
class TextFixController;
class UserDefaults;

// Opening the prompt picker: read the selection, remember the window it came from, and show the
// picker near the top of the screen. With nothing selected the picker opens in reply mode and
// the visible text of the source window is read as the reply's context.
class PromptPickerController : public QObject {
    Q_OBJECT
public:
    // The window that was active when the picker opened.
    struct SourceWindow {
        QString appName;                       // "Connected to ..."; empty when unknown
        std::function<void()> activate;        // make it active again before a fix
        std::optional<PasteTarget> pasteTarget; // where a picking-mode fix goes back to
    };

    struct Hooks {
        // Reads the active window's selection; nothing when none could be read. Required.
        std::function<void(std::function<void(std::optional<QString>)> done)> captureSelection;
        std::function<SourceWindow()> recordSourceWindow;
        // The texts of the source window's elements, in reading order; nothing when it could not be read.
        std::function<void(std::function<void(std::optional<QStringList>)> done)> collectContext;
        std::function<QRect()> screenGeometry;                  // default: the primary screen
        std::function<void(const QString&)> setClipboardText;   // default: the application clipboard
        std::function<void(const QString&, const QVariantMap&)> capture; // default: Analytics::shared()
        GeneratedTextPreview::EditorFactory makeEditor;         // default: the web editor
        UserDefaults* defaults = nullptr;
    };

    PromptPickerController(TextFixController& fix, Hooks hooks, QObject* parent = nullptr);
    ~PromptPickerController() override;

    // The prompt-picker shortcut.
    void openPromptPicker();
    // Opens the picker on a given text (the onboarding's practice steps).
    FloatingPanel* openWithText(const QString& selectedText, bool isReplyMode, const SourceWindow& source);

    // The open picker panel (the controller's "suggestion window"), or nothing.
    FloatingPanel* panel() const { return m_panel; }
    // Closes the open picker; does nothing when there is none.
    void closePanel();

    // Where the panel goes on a screen: centred a little left of the middle, near the top.
    static QRect panelGeometry(const QRect& screen, bool isReplyMode);
    static QString joinContext(const QStringList& texts) { return texts.join(QLatin1Char('\n')); }

signals:
    void panelOpened(FloatingPanel* panel);
    void panelClosed();

private:
    void collectContext(int opening);

    TextFixController& m_fix;
    Hooks m_hooks;
    QPointer<FloatingPanel> m_panel;
    bool m_capturing = false;
    int m_opening = 0;
};
