#pragma once

#include <QDateTime>
#include <QObject>
#include <functional>
#include <optional>

class Clock;
class UserDefaults;

// The local dictation counters shown on the dashboard.
struct DashboardStats {
    qint64 weeklyStreak = 1;
    qint64 totalWordsDictated = 0;
    qint64 completedTasks = 0; // stored as "transcriptionCount", capped at totalTasks
    qint64 totalTasks = 5;
    std::optional<QDateTime> lastTranscriptionDate;
    qint64 currentWeekTranscriptions = 0;

    friend bool operator==(const DashboardStats&, const DashboardStats&) = default;
};

// Loads the counters for display and counts finished dictations. Recording reads the stored
// counters afresh, applies the week rule once and writes them back in one step, so models made at
// different times never undo each other's counts.
class DashboardViewModel : public QObject {
    Q_OBJECT
public:
    using Now = std::function<QDateTime()>;

    // The standard user defaults, the platform clock and the locale's first day of the week.
    // The user's defaults, the platform clock (the system's time when null), the locale's week.
    explicit DashboardViewModel(const Clock* clock, QObject* parent = nullptr);
    DashboardViewModel(UserDefaults& defaults, Now now, Qt::DayOfWeek firstDayOfWeek, QObject* parent = nullptr);

    const DashboardStats& stats() const { return m_stats; }

    void loadStats();
    // One dictation, counted with the words of its first final transcript.
    void recordTranscription(qint64 wordCount);
    // The words of a later final of the same dictation: added to the total, nothing else changes.
    void recordWords(qint64 wordCount);

    // The week rule: a change of week since `last` keeps the streak going when the ending week had
    // more than two dictations and restarts it otherwise; two whole weeks or more restart it anyway.
    static void updateWeeklyStreak(DashboardStats& stats, const QDateTime& last, const QDateTime& now,
        Qt::DayOfWeek firstDayOfWeek);

signals:
    void statsChanged();

private:
    DashboardStats readStored() const;

    UserDefaults& m_defaults;
    Now m_now;
    Qt::DayOfWeek m_firstDayOfWeek;
    DashboardStats m_stats;
};
