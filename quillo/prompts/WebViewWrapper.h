#pragma once

#include "TextEditorView.h"

#include <QLocalSocket>
#include <QPointer>
#include <QProcess>

class QLocalServer;
class QTimer;
class QWindow;
class WindowSystem;

// The reply preview's web editor as seen from Quillo. The editor itself runs in the helper
// executable quillo-editor (the web engine never loads into Quillo), started when this view is
// made and gone when it is destroyed. On X11 its window is embedded into this view; elsewhere it
// is placed over the view's area. Edits come back as textDidChange, the page's copy button as
// copyText (the owner puts the text on the clipboard: Quillo outlives the helper). The keyboard
// moves between the picker and the embedded window through the window system: the window manager
// takes the picker for active all along and does not know the embedded window. Without a window
// system (null) the windows ask to be activated instead.
class WebViewWrapper : public TextEditorView {
    Q_OBJECT
public:
    // QUILLO_EDITOR, or quillo-editor next to the running executable; empty when there is none.
    static QString helperPath();

    explicit WebViewWrapper(const QColor& background, WindowSystem* windows = nullptr, QWidget* parent = nullptr);
    ~WebViewWrapper() override;

    QString text() const override { return m_text; }
    void setText(const QString& text) override;

    bool isConnected() const { return m_socket != nullptr; }
    bool isEmbedded() const { return m_embedded; }
    bool isLoaded() const { return m_loaded; }
    qint64 helperProcessId() const;
    void focusEditor() override;
    // Any message to the helper, and every message from it (tests drive the page this way).
    void sendMessage(const QJsonObject& message) { send(message); }

signals:
    void helperReady();
    void pageLoaded();
    // The helper could not start or went away; the owner shows another editor.
    void helperFailed(const QString& reason);
    void messageReceived(const QJsonObject& message);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startHelper(const QColor& background);
    void onConnection();
    void onMessages();
    void attachWindow(quint64 winId);
    void sendPlacement();
    void askForSize();
    void reveal();
    void sendSize();
    void leaveEditor(bool forward);
    void giveKeyboardToHelper();
    void enterHelper(); // the keyboard to the page, at its first or last control
    void forwardKey(const QString& name, bool shift);
    void send(const QJsonObject& message);
    void fail(const QString& reason);

    WindowSystem* m_windows;
    QString m_text;
    QLocalServer* m_server = nullptr;
    QPointer<QLocalSocket> m_socket;
    QPointer<QProcess> m_process;
    QTimer* m_startDeadline;
    QTimer* m_revealDeadline;
    QSize m_sizeAsked; // the size the page was last asked to report (embedded, before reveal)
    QWidget* m_container = nullptr;
    QPointer<QWindow> m_foreign;
    bool m_attached = false; // the helper said where its window is ("ready")
    bool m_embedded = false;
    bool m_helperShown = false; // the helper mapped its window ("shown")
    bool m_revealed = false;    // the container, and with it the page, is on screen
    bool m_loaded = false;
    bool m_failed = false;
    bool m_focusWanted = false;   // focusEditor() before the embedded window was on screen
    bool m_keyboardWaits = false; // the editor has the focus, its page not loaded yet
    bool m_enterAtLast = false;   // entered backwards: the page starts at its last control
};
