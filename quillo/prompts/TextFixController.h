#pragma once

#include "FixRequest.h"
#include "TextNotice.h"
#include "Paster.h"
#include "WindowSystem.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class Analytics;
class LoadingRing;
class QNetworkAccessManager;
class QNetworkReply;
class SessionTokenSource;
class UserDefaults;

// What the text-fix road uses besides its paster; none of them owned.
struct TextFixServices {
    SessionTokenSource* session = nullptr; // absent: no Authorization header
    LoadingRing* ring = nullptr;
    Analytics* analytics = nullptr;           // default: Analytics::shared()
    QNetworkAccessManager* network = nullptr; // default: one of its own
    UserDefaults* defaults = nullptr;         // default: the standard defaults
};

// The single entry of the text-fix road: shows the loading ring, sends the text with its
// instruction to "/api/fix" and hands the answer to the paster (or to the picker in reply mode).
// Every fix gets a generation number; only the newest one may touch the ring, the busy flag, the
// clipboard or the source window.
class TextFixController : public QObject {
    Q_OBJECT
public:
    using Completion = std::function<void(const QString& fixed)>;
    using Failure = std::function<void(const QString& notice)>;

    using Services = TextFixServices;

    // The answers go back through `paster`. `deviceId` is sent as "device_id" ("Unknown" when absent).
    TextFixController(Paster& paster, std::optional<QString> deviceId, Services services = {},
        QObject* parent = nullptr);
    ~TextFixController() override;

    // Starts a fix. Outside reply mode a blank text is refused. In reply mode the completion gets
    // the fixed text (nothing is pasted); otherwise the text is pasted back over itself in
    // `source`, the window it was read from (none: it goes to the clipboard). The failure callback
    // gets the notice of a failed request, or of its replacement by a newer fix: in reply mode
    // one of the two is always called, once (the picker leaves its loading state by them). Where
    // the paster left the text instead of pasting it (a terminal, no window) is told. `lineSelection`: the text is
    // the current-line key's line (CapturedSelection::lineSelection), selected again for its paste
    // (Paster::pasteOverLine); when it is not, notPasted says why and the line fix words it.
    void triggerFix(const QString& text, FixMode mode, const QString& prompt, bool isReplyMode,
        Completion completion = {}, Failure failure = {}, const WindowInfo& source = {}, quint64 since = 0,
        quint64 lineSelection = 0);

    // Refuses the fix of a selection that was cut at the capture cap: the notice says so, the
    // failure callback gets it, and nothing is sent. triggerFix refuses a text over the cap too.
    void refuseCutSelection(const Failure& failure = {});

    // The reply-mode context sent as "context"; written by the picker's opening.
    void setCollectedContext(const QString& context) { m_collectedContext = context; }
    QString collectedContext() const { return m_collectedContext; }

    // Escape: the fix `generation`, if it is still the newest and its answer has not come, ends here;
    // its failure callback is told, nothing is pasted. False when there was nothing to cancel.
    bool cancel(int generation);

    bool isFixing() const { return m_inFlight; }
    int generation() const { return m_generation; }

signals:
    // The busy flag ("fixxxxing", isFixing()) changed: true when a request starts, false when the
    // newest one ended.
    void sharedDataChanged();
    void fixStarted(int generation);
    // The newest fix ended; ok is false for every failure (the notice says why).
    void fixFinished(int generation, bool ok);
    // A short message for the user: a failure, or where the text went instead of the window.
    void notice(const QString& message);
    // Where the fixed text went when it was not pasted: worded when the notice shows.
    void textNotice(const TextNotice& notice);
    // The answer of a fix outside reply mode went to the paster (a picker still open is done).
    void applied(int generation);
    // The fixed text was pasted into the source window.
    void pasted(int generation);
    // The fixed text was not pasted (it was left on the clipboard, or there was nothing to paste), and why.
    void notPasted(int generation, Paster::Outcome outcome);

private:
    struct Pending {
        int generation = 0;
        QString text;
        FixMode mode = FixMode::fixSpelling;
        QString prompt;
        bool isReplyMode = false;
        Completion completion;
        Failure failure;
        WindowInfo source;
        quint64 since = 0; // the loans' mark of the key press that asked for it (Paster::pasteBack)
        quint64 line = 0;  // the current-line key's line (Paster::pasteOverLine)
    };

    void sendFixRequest(Pending pending);
    void send(Pending pending, std::optional<TokenPair> session, QDeadlineTimer deadline);
    void handleFixResponse(FixRequestCall* reply, const FixOutcome& outcome, Pending pending);
    void finishFixRequest(int generation, bool ok);
    void applyFixResult(const QString& fixed, const Pending& pending, std::shared_ptr<void> hold);
    // Tells the user where the text went when it was not pasted.
    void tellPasteOutcome(int generation, Paster::Outcome outcome, const LeftTextRef& left);
    void setFixing(bool fixing);
    void startLoadingRing();
    void stopLoadingRing();
    Analytics& analytics() const;

    Paster& m_paster;
    const std::optional<QString> m_deviceId;
    Services m_services;
    UserDefaults& m_defaults;
    QNetworkAccessManager* m_network;
    QPointer<FixRequestCall> m_reply;
    QElapsedTimer m_requestClock;
    QString m_collectedContext;
    Failure m_runningFailure; // of the newest fix, until it ends
    // The selection a fix is to be pasted over is held for it (Paster::holdSelection): the newest
    // one's until its answer, then each one's until its paste is done.
    std::shared_ptr<void> m_askedHold;
    std::map<int, std::shared_ptr<void>> m_pastingHolds; // by generation
    int m_generation = 0;
    bool m_inFlight = false;
};
