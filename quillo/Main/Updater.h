#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;

// Update checks against a version feed (JSON {"version": "1.2.0", "url": "https://..."}).
// It only tells that a newer version exists and where to get it: it never downloads or runs code.
class Updater : public QObject {
    Q_OBJECT
public:
    explicit Updater(QUrl feedUrl, QString currentVersion, QObject* parent = nullptr);

    void checkInBackground();
    // Same check, but every outcome is reported (the menu's "Check for Updates…").
    void checkForUpdates();
    bool isConfigured() const { return m_feed.isValid() && !m_feed.isEmpty(); }

signals:
    void updateAvailable(const QString& version, const QUrl& downloadPage);
    // Only for interactive checks: a sentence for the user.
    void checkFinished(const QString& message);

private:
    void check(bool interactive);

    QUrl m_feed;
    QString m_current;
    QNetworkAccessManager* m_network = nullptr;
};
