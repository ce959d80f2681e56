#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

// What one update check found.
struct UpdateCheckResult {
    enum class Outcome { UpToDate, Available, NotConfigured, Failed };
    Outcome outcome = Outcome::Failed;
    QString version;   // Available: the newer version; UpToDate: the running one
    QUrl downloadPage; // Available: always https
    QString reason;    // Failed: why, in a sentence for the user
};

// Update checks against a version feed (JSON {"version": "1.2.0", "url": "https://..."}).
// It only tells that a newer version exists and where to get it: it never downloads or runs code.
// A check ends by updateCheckTimeoutMs as a whole and reads at most kMaxFeedBytes.
class Updater : public QObject {
    Q_OBJECT
public:
    // A feed is a few hundred bytes; nothing past this is read.
    static constexpr qint64 kMaxFeedBytes = 64 * 1024;

    explicit Updater(QUrl feedUrl, QString currentVersion, QObject* parent = nullptr);

    // The launch-time check: reports only a newer version, and keeps quiet otherwise.
    void checkInBackground();
    // Same check, but every outcome is reported (the menu's "Check for Updates…").
    void checkForUpdates();
    bool isConfigured() const { return m_feed.isValid() && !m_feed.isEmpty(); }

signals:
    void checkFinished(const UpdateCheckResult& result);

private:
    void check(bool interactive);
    UpdateCheckResult evaluate(const QByteArray& body) const;

    QUrl m_feed;
    QString m_current;
    QNetworkAccessManager* m_network = nullptr;
};
