/*
 * Keeps the dashboard's dictation counters in user defaults and applies the weekly streak rule to
 * them. loadStats reads the stored values and applies the rule only to the in-memory copy.
 * recordTranscription and recordWords reread storage, update it with saturating additions, write
 * it back, refresh m_stats and emit statsChanged. The clock and the first day of the week are
 * injected; the convenience constructor takes the system's.
 */
#include "DashboardViewModel.h"

#include "Clock.h"
#include "UserDefaults.h"
#include "Clock.h"
#include "SettingsKeys.h"

#include <QLocale>

namespace {

const QString kWeeklyStreak = SettingsKeys::weeklyStreak;
const QString kTotalWords = SettingsKeys::totalWordsDictated;
const QString kTranscriptionCount = SettingsKeys::transcriptionCount;
const QString kLastDate = SettingsKeys::lastTranscriptionDate;
const QString kWeekTranscriptions = SettingsKeys::currentWeekTranscriptions;

constexpr qint64 kStreakThreshold = 2; // more than this many dictations keep the streak
constexpr int kRestartDays = 14;       // two whole weeks without a dictation restart it

qint64 saturatingAdd(qint64 a, qint64 b)
{
    qint64 sum = 0;
    // On overflow the sign of b gives the direction: adding 1 to the maximum stays at the maximum,
    // and adding a negative count to the minimum stays at the minimum.
    if (qAddOverflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

QDate startOfWeek(const QDate& date, Qt::DayOfWeek first)
{
    // Steps back to the week's first day. A Wednesday (3) with Monday first gives (3-1+7)%7 = 2
    // days back; with Sunday (7) first it gives (3-7+7)%7 = 3. The +7 keeps the operand
    // non-negative.
    return date.addDays(-((date.dayOfWeek() - int(first) + 7) % 7));
}

} // namespace

DashboardViewModel::DashboardViewModel(const Clock* clock, QObject* parent)
    : DashboardViewModel(
        UserDefaults::standard(), [clock] { return clock ? clock->now() : QDateTime::currentDateTime(); },
        QLocale::system().firstDayOfWeek(), parent)
{
}

DashboardViewModel::DashboardViewModel(UserDefaults& defaults, Now now, Qt::DayOfWeek firstDayOfWeek, QObject* parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_now(std::move(now))
    , m_firstDayOfWeek(firstDayOfWeek)
{
    // An absent or zero streak is stored as 1 as soon as a model is made.
    if (m_defaults.intValue(kWeeklyStreak).value_or(0) == 0)
        m_defaults.setInt(kWeeklyStreak, 1);
    loadStats();
}

DashboardStats DashboardViewModel::readStored() const
{
    DashboardStats stats;
    stats.totalWordsDictated = m_defaults.intValue(kTotalWords).value_or(0);
    const qint64 streak = m_defaults.intValue(kWeeklyStreak).value_or(0);
    // Any stored streak below 2, including a negative one, reads as 1.
    stats.weeklyStreak = streak >= 2 ? streak : 1;
    stats.currentWeekTranscriptions = m_defaults.intValue(kWeekTranscriptions).value_or(0);
    stats.lastTranscriptionDate = m_defaults.dateValue(kLastDate);
    // Capped at totalTasks (5), so a sixth dictation still reads as 5.
    stats.completedTasks = std::min(stats.totalTasks, m_defaults.intValue(kTranscriptionCount).value_or(0));
    return stats;
}

void DashboardViewModel::loadStats()
{
    // What the dashboard shows: the week rule applied in memory, nothing saved.
    m_stats = readStored();
    if (m_stats.lastTranscriptionDate)
        updateWeeklyStreak(m_stats, *m_stats.lastTranscriptionDate, m_now(), m_firstDayOfWeek);
    emit statsChanged();
}

void DashboardViewModel::recordTranscription(qint64 wordCount)
{
    const QDateTime now = m_now();
    DashboardStats stats = readStored();
    stats.totalWordsDictated = saturatingAdd(stats.totalWordsDictated, wordCount);
    stats.completedTasks = std::min(stats.totalTasks, saturatingAdd(stats.completedTasks, 1));
    stats.currentWeekTranscriptions = saturatingAdd(stats.currentWeekTranscriptions, 1);
    // With no stored date, now stands in for last: no week change and no gap, so the first
    // dictation keeps the streak and the count.
    updateWeeklyStreak(stats, stats.lastTranscriptionDate.value_or(now), now, m_firstDayOfWeek);
    stats.lastTranscriptionDate = now;

    m_defaults.setInt(kTotalWords, stats.totalWordsDictated);
    m_defaults.setInt(kTranscriptionCount, stats.completedTasks);
    m_defaults.setInt(kWeeklyStreak, stats.weeklyStreak);
    m_defaults.setInt(kWeekTranscriptions, stats.currentWeekTranscriptions);
    m_defaults.setDate(kLastDate, now);
    m_stats = stats;
    emit statsChanged();
}

void DashboardViewModel::recordWords(qint64 wordCount)
{
    DashboardStats stats = readStored();
    stats.totalWordsDictated = saturatingAdd(stats.totalWordsDictated, wordCount);
    m_defaults.setInt(kTotalWords, stats.totalWordsDictated);
    // Only the total changes in memory; the other fields keep what loadStats or the last
    // recordTranscription set.
    m_stats.totalWordsDictated = stats.totalWordsDictated;
    emit statsChanged();
}

void DashboardViewModel::updateWeeklyStreak(DashboardStats& stats, const QDateTime& last, const QDateTime& now,
    Qt::DayOfWeek firstDayOfWeek)
{
    const QDateTime lastLocal = last.toLocalTime();
    const QDateTime nowLocal = now.toLocalTime();
    // Weeks are compared by their first day, so the turn of the year is a change of week like any other.
    if (startOfWeek(lastLocal.date(), firstDayOfWeek) < startOfWeek(nowLocal.date(), firstDayOfWeek)) {
        // Three dictations in the ending week extend the streak by one; two or fewer restart it at
        // 1. The new week's count starts from zero.
        stats.weeklyStreak = stats.currentWeekTranscriptions > kStreakThreshold ? saturatingAdd(stats.weeklyStreak, 1)
                                                                                : 1;
        stats.currentWeekTranscriptions = 0;
    }
    // Checked after the week change, so even a week with many dictations cannot survive a gap of
    // 14 days or more.
    if (lastLocal.addDays(kRestartDays) <= nowLocal) {
        stats.weeklyStreak = 1;
        stats.currentWeekTranscriptions = 0;
    }
}
