#pragma once

#include "FixHooks.h"
#include "FixRequest.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QNetworkAccessManager;
class QNetworkReply;
class UserDefaults;

// The single entry of the text-fix road: shows the loading ring, sends the text with its
// instruction to "/api/fix" and pastes the answer back (or hands it to the picker in reply mode).
// Every fix gets a generation number; only the newest one may touch the ring, the busy flag, the
// clipboard or the target window.
class TextFixController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString& fixed)>;
    using Failure = std::function<void(const QString& notice)>;

    struct Hooks {
        SessionProvider session;                            // absent: no Authorization header
        std::function<QPoint()> cursorPosition;             // default: QCursor::pos()
        std::function<std::optional<QString>()> deviceId;   // default: deviceIdentifier()
        std::function<void(const QString&, const QVariantMap&)> capture; // default: Analytics::shared()
        std::function<void(const QString&)> setClipboardText; // a reply that cannot be pasted goes here
        std::function<void()> closePicker;                  // after a paste: close the picker panel
        LoadingRing* ring = nullptr;                        // not owned
        QNetworkAccessManager* network = nullptr;           // default: one of its own
        UserDefaults* defaults = nullptr;                   // default: the standard defaults
    };

    explicit TextFixController(Hooks hooks, QObject* parent = nullptr);
    ~TextFixController() override;

    // Starts a fix. Outside reply mode a blank text is refused. In reply mode the completion gets
    // the fixed text (nothing is pasted); otherwise the text is pasted into the target. The failure
    // callback gets the notice of a failed request (reply mode uses it to leave its loading state).
    void triggerFix(const QString& text, FixMode mode, const QString& prompt, bool isReplyMode,
        Completion completion = {}, Failure failure = {}, std::optional<PasteTarget> target = {});

    // The reply-mode context sent as "context"; written by the picker's opening.
    void setCollectedContext(const QString& context) { m_collectedContext = context; }
    QString collectedContext() const { return m_collectedContext; }

    bool isFixing() const { return m_inFlight; }
    int generation() const { return m_generation; }
    QPoint lastMousePosition() const { return m_lastMousePosition; }

signals:
    // The busy flag ("fixxxxing", isFixing()) changed: true when a request starts, false when the
    // newest one ended.
    void sharedDataChanged();
    void fixStarted(int generation);
    // The newest fix ended; ok is false for every failure (the notice says why).
    void fixFinished(int generation, bool ok);
    // A short message for the user: a failure, or where the text went instead of the window.
    void notice(const QString& message);
    // The fixed text was pasted into the target window.
    void pasted(int generation);

private:
    struct Pending {
        int generation = 0;
        QString text;
        FixMode mode = FixMode::fixSpelling;
        QString prompt;
        bool isReplyMode = false;
        Completion completion;
        Failure failure;
        std::optional<PasteTarget> target;
    };

    void sendFixRequest(Pending pending);
    void send(Pending pending, SessionTokens session);
    void handleFixResponse(FixRequestCall* reply, const FixOutcome& outcome, Pending pending);
    void finishFixRequest(int generation, bool ok);
    void applyFixResult(const QString& fixed, const Pending& pending);
    void setFixing(bool fixing);
    void startLoadingRing();
    void stopLoadingRing();

    Hooks m_hooks;
    UserDefaults& m_defaults;
    QNetworkAccessManager* m_network;
    QPointer<FixRequestCall> m_reply;
    QElapsedTimer m_requestClock;
    QString m_collectedContext;
    QPoint m_lastMousePosition;
    int m_generation = 0;
    int m_ringGeneration = 0;
    bool m_inFlight = false;
};
