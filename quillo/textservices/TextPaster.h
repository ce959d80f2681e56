#pragma once

#include "WindowSystem.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

struct Platform;
class SelectionCapture;

// Replaces the selection of another application's window with a text: the text goes on the
// clipboard (and stays there), then the paste chord goes to that window. The window is
// re-activated and confirmed first; when that fails the text stays on the clipboard and the
// caller tells the user. A terminal gets its own paste key and the text on PRIMARY too, and the
// paste counts only once the terminal has asked for the text.
class TextPaster : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Pasted,
        EmptyText,      // nothing to paste: the clipboard is left alone
        WindowGone,     // the window closed: the text is on the clipboard
        NotActivated,   // the window could not be made active again: the text is on the clipboard
        KeysUnavailable, // the paste chord could not be sent: the text is on the clipboard
        NotTaken         // a terminal got its paste key but never asked for the text: it is on the clipboard
    };
    using Done = std::function<void(Outcome)>;

    TextPaster(Platform& platform, SelectionCapture& capture, QObject* parent = nullptr);

    // `target` is the window the text was taken from; an invalid one means the active window.
    // done is called once, later, from the event loop.
    void pasteText(const QString& text, const WindowInfo& target, Done done = {});
    // The same when the caller already holds the selection it replaces (it captured it to send it
    // off): the text is framed by that one, and the window's selection is not read a second time.
    void pasteText(const QString& text, const QString& selection, const WindowInfo& target, Done done = {});

    // The text as pasted over `selection`: a line break that frames the selection frames the text
    // too, and at most one line break is left at its end.
    static QString framedText(QString text, const QString& selection);

private:
    void paste(const QString& text, const std::optional<QString>& selection, const WindowInfo& target, Done done);
    void pasteOver(const QString& text, const std::optional<QString>& selection, quint64 window, bool terminal, Done done);
    void sendPaste(const QString& framed, quint64 window, bool terminal, Done done);

    Platform& m_platform;
    SelectionCapture& m_capture;
};
