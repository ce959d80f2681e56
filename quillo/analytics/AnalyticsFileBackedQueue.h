#pragma once

#include "ReadWriteLock.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <optional>

// Events waiting for upload: one file per event in one folder, so nothing is lost when the
// application quits or the network is down. The ordered list of file names lives in memory
// behind a reader-writer lock, so the depth is cheap to read from any thread.
//
// A file name is the moment it was written, in seconds since 1970 as the shortest decimal text
// with a decimal point ("1000.25", "1000.0"), then "-" and a per-process counter ("1000.25-3"),
// so names never collide even within one clock instant. Names sort by time, then counter.
//
// Only regular files (links are not followed) of at most kMaxEventBytes are read as events: a
// FIFO, a device, a link or an oversized file named like an event is skipped and forgotten with
// one log line, and left where it is.
class AnalyticsFileBackedQueue {
public:
    static constexpr qint64 kMaxEventBytes = 256 * 1024;

    struct Entry {
        QString name;
        QByteArray contents;
    };
    using Clock = std::function<QDateTime()>;

    // Creates the folder when needed, migrates the legacy single-file queue when one is given,
    // and lists the folder.
    explicit AnalyticsFileBackedQueue(const QString& folder, const std::optional<QString>& legacyFile = std::nullopt,
        Clock clock = {});

    QString folder() const { return m_folder; }
    void setup(const std::optional<QString>& legacyFile);

    // Appends one event file, written whole (temporary file and rename) before this returns;
    // false (logged) when it cannot be written or is larger than kMaxEventBytes; the first event
    // dropped for its size is logged even with the debug switch off.
    bool add(const QByteArray& contents);
    // The contents of up to n files from the head, oldest first. Names whose file is missing,
    // unreadable or not an event file are forgotten (logged) and the next file takes their place.
    QList<Entry> peek(int n);
    // Forgets and deletes the first n files.
    void pop(int n);
    // Forgets and deletes exactly these files, wherever they are in the list.
    void remove(const QStringList& names);
    // Drops the oldest files beyond `maximum`; returns how many went.
    int trimTo(int maximum);
    int depth() const;
    QStringList names() const { return m_items.value(); }

    // Sort key of a file name; none for names this queue did not write (hidden files, temporaries).
    static std::optional<std::pair<double, quint64>> parseName(const QString& name);
    static QString timeText(double seconds);

private:
    // Why an entry named like an event is no event file (lstat: a link, not regular, too large).
    static std::optional<QString> oddEntry(const QString& path);
    void removeNames(const QStringList& names);
    static QString nameAt(const QDateTime& moment);
    // Writes a new event file named for the moment; its name, or none (with the reason).
    static std::optional<QString> writeNew(const QString& folder, const QDateTime& moment, const QByteArray& contents,
        QString* error);
    static void migrateLegacyQueue(const QString& folder, const QString& legacyFile);

    QString m_folder;
    Clock m_clock;
    ReadWriteLock<QStringList> m_items;
    std::atomic<bool> m_toldOfDroppedEvent{false};
};
