/*
 * Keeps the events waiting for upload as one file per event in a folder, with the ordered list of
 * their file names held in memory. Setup creates the folder and turns a legacy single-file queue
 * into event files. It then lists the folder, skipping odd entries, deleting leftover temporaries
 * and sorting names by time, then counter. add writes a file and appends its name; peek reads from
 * the head and forgets names whose files fail. pop, remove and trimTo take names out of the list
 * and then delete the files. Only the list edits run under the name-list lock; file I/O happens
 * outside it.
 */
#include "AnalyticsFileBackedQueue.h"

#include "AnalyticsDates.h"
#include "AnalyticsFiles.h"
#include "AnalyticsLog.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <sys/stat.h>

using namespace analytics;

namespace {

// Shared by every queue of the process, so two queues on one folder never pick the same name.
std::atomic<quint64> g_counter{0};

QString pathIn(const QString& folder, const QString& name) { return folder + QLatin1Char('/') + name; }

// The legacy queue held at most a few thousand events.
constexpr qint64 kMaxLegacyBytes = 64 * 1024 * 1024;

} // namespace

AnalyticsFileBackedQueue::AnalyticsFileBackedQueue(const QString& folder, const std::optional<QString>& legacyFile,
    Clock clock)
    : m_folder(folder)
    , m_clock(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTimeUtc(); }))
{
    setup(legacyFile);
}

QString AnalyticsFileBackedQueue::timeText(double seconds) { return analyticsDoubleText(seconds); }

std::optional<std::pair<double, quint64>> AnalyticsFileBackedQueue::parseName(const QString& name)
{
    // A mandatory fraction, then an optional counter: "1000.25-3" gives (1000.25, 3), "1000.25"
    // gives (1000.25, 0), and "1000" or "1000.25-3x" do not match.
    static const QRegularExpression pattern(QStringLiteral("^(\\d+\\.\\d+)(?:-(\\d+))?$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const double seconds = match.captured(1).toDouble(&ok);
    if (!ok)
        return std::nullopt;
    const quint64 counter = match.capturedLength(2) > 0 ? match.captured(2).toULongLong() : 0;
    return std::make_pair(seconds, counter);
}

QString AnalyticsFileBackedQueue::nameAt(const QDateTime& moment)
{
    // Milliseconds divided by 1000: 1000250 ms gives 1000.25 and, with counter value 3, the name
    // "1000.25-3". The counter is process-wide and never resets, so two adds within one
    // millisecond still differ.
    return timeText(double(moment.toMSecsSinceEpoch()) / 1000.0) + QLatin1Char('-')
        + QString::number(g_counter.fetch_add(1));
}

std::optional<QString> AnalyticsFileBackedQueue::writeNew(const QString& folder, const QDateTime& moment,
    const QByteArray& contents, QString* error)
{
    // Repeats only while a name is taken; each try draws a new counter value, so the loop ends
    // once it passes the names a previous run left.
    for (;;) {
        const QString name = nameAt(moment);
        switch (writeNewFileAtomically(pathIn(folder, name), contents, error)) {
        case WriteOutcome::written:
            return name;
        case WriteOutcome::exists:
            continue; // left by an earlier run: the counter restarts with the process
        case WriteOutcome::failed:
            return std::nullopt;
        }
    }
}

void AnalyticsFileBackedQueue::setup(const std::optional<QString>& legacyFile)
{
    // A failed mkpath is only logged; the exists check below decides whether listing goes on.
    if (!QDir().mkpath(m_folder))
        analyticsLog(QStringLiteral("Error trying to create caching folder cannot create ") + m_folder);
    // Migration runs before listing, so the migrated files are picked up in the same pass.
    if (legacyFile)
        migrateLegacyQueue(m_folder, *legacyFile);

    const QDir dir(m_folder);
    if (!dir.exists()) {
        analyticsLog(
            QStringLiteral("Failed to load files for queue the folder ") + m_folder + QStringLiteral(" is missing"));
        return;
    }
    struct Named {
        std::pair<double, quint64> key;
        QString name;
    };
    QList<Named> found;
    // Hidden and system entries are listed too, so foreign ones among them are reported rather
    // than passed over.
    for (const QString& name : dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (const auto key = parseName(name)) {
            // Checked with lstat, so a link, FIFO or oversized file named like an event is never
            // opened; it stays on disk and out of the list.
            if (const std::optional<QString> odd = oddEntry(pathIn(m_folder, name)))
                analyticsLog(QStringLiteral("File ") + pathIn(m_folder, name) + QStringLiteral(" is corrupted (") + *odd
                    + QStringLiteral("), skipped"));
            else
                found.append({*key, name});
        } else if (name.endsWith(QLatin1String(kTemporarySuffix)) && parseName(name.section(QLatin1Char('.'), 0, 1))) {
            // The remains of a write that a crash interrupted before its rename.
            deleteFileIfExists(pathIn(m_folder, name));
        } else {
            // Foreign entries stay on disk untouched and never enter the list.
            analyticsLog(QStringLiteral("Ignoring foreign file in the queue folder: ") + name);
        }
    }
    // The key is (seconds, counter); the name text breaks ties between equal keys, such as
    // "1000.5-1" and "1000.50-1".
    std::stable_sort(found.begin(), found.end(),
        [](const Named& a, const Named& b) { return a.key != b.key ? a.key < b.key : a.name < b.name; });
    QStringList names;
    names.reserve(found.size());
    for (const Named& entry : std::as_const(found))
        names.append(entry.name);
    m_items.setValue(names);
}

bool AnalyticsFileBackedQueue::add(const QByteArray& contents)
{
    // The size check comes before any write, so an oversized event leaves no file behind.
    if (contents.size() > kMaxEventBytes) {
        const QString why =
            QStringLiteral("the event has %1 bytes, more than %2").arg(contents.size()).arg(kMaxEventBytes);
        // Lost data is worth one line even with the debug switch off; later ones only with it on.
        if (!m_toldOfDroppedEvent.exchange(true))
            qCWarning(lcAnalytics).noquote() << QStringLiteral("[Analytics] An event was dropped: ") + why
                    + QStringLiteral(" (further ones are dropped without this line)");
        else
            analyticsLog(QStringLiteral("Could not write file: ") + why);
        return false;
    }
    QString error;
    // The clock is read once per event, and that moment sets both the file name and its sort
    // position.
    const std::optional<QString> name = writeNew(m_folder, m_clock(), contents, &error);
    if (!name) {
        analyticsLog(QStringLiteral("Could not write file ") + error);
        return false;
    }
    // The name joins the list only after the file is complete, so peek never reads a partly
    // written event.
    m_items.mutate([&](QStringList& items) { items.append(*name); });
    return true;
}

QList<AnalyticsFileBackedQueue::Entry> AnalyticsFileBackedQueue::peek(int n)
{
    // Works on a snapshot of the names, so reading the files holds no lock.
    const QStringList items = m_items.value();
    QList<Entry> result;
    QStringList forgotten;
    for (const QString& name : items) {
        if (result.size() >= n)
            break;
        const QString path = pathIn(m_folder, name);
        FileRead file = readRegularFile(path, kMaxEventBytes);
        switch (file.outcome) {
        case FileRead::Outcome::read:
            result.append({name, std::move(file.data)});
            continue;
        // Every outcome other than read ends in forgetting the name, and the loop goes on. One bad
        // file therefore does not shorten the batch: with n = 2 and head files good, missing,
        // good, the result holds the first and the third.
        case FileRead::Outcome::missing:
            analyticsLog(QStringLiteral("File ") + path + QStringLiteral(" does not exist"));
            break;
        case FileRead::Outcome::notRegular:
        case FileRead::Outcome::tooLarge:
            // Not written by this queue: left alone, only forgotten.
            analyticsLog(QStringLiteral("File ") + path + QStringLiteral(" is corrupted (") + file.error
                + QStringLiteral("), skipped"));
            break;
        case FileRead::Outcome::failed:
            analyticsLog(QStringLiteral("File ") + path + QStringLiteral(" is corrupted ") + file.error);
            // An unreadable event file is deleted, unlike the odd entries above, which are left in
            // place.
            deleteFileIfExists(path);
            break;
        }
        forgotten.append(name);
    }
    // All forgotten names are removed in one locked edit after the loop.
    if (!forgotten.isEmpty())
        removeNames(forgotten);
    return result;
}

void AnalyticsFileBackedQueue::pop(int n)
{
    for (int i = 0; i < n; ++i) {
        // Each name is taken under the lock one at a time, and its file is deleted outside it; an
        // empty list ends the loop early, so pop(5) on three names removes three.
        const std::optional<QString> name = m_items.mutate([](QStringList& items) -> std::optional<QString> {
            if (items.isEmpty())
                return std::nullopt;
            return items.takeFirst();
        });
        if (!name)
            return;
        removeFile(pathIn(m_folder, *name));
    }
}

void AnalyticsFileBackedQueue::remove(const QStringList& names)
{
    // Names leave the list first, so no peek picks them up while their files are being deleted.
    removeNames(names);
    for (const QString& name : names)
        removeFile(pathIn(m_folder, name));
}

void AnalyticsFileBackedQueue::removeNames(const QStringList& names)
{
    if (names.isEmpty())
        return;
    // A set keeps the removal to one pass over the list, and duplicate names are harmless.
    const QSet<QString> doomed(names.begin(), names.end());
    m_items.mutate(
        [&](QStringList& items) { items.removeIf([&](const QString& name) { return doomed.contains(name); }); });
}

std::optional<QString> AnalyticsFileBackedQueue::oddEntry(const QString& path)
{
    // lstat rather than stat, so a link is seen as itself and never followed.
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt; // gone meanwhile: peek will say so
    if (S_ISLNK(info.st_mode))
        return QStringLiteral("a symbolic link");
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("not a regular file");
    if (info.st_size > kMaxEventBytes)
        return QStringLiteral("%1 bytes, more than %2").arg(qint64(info.st_size)).arg(kMaxEventBytes);
    return std::nullopt;
}

int AnalyticsFileBackedQueue::trimTo(int maximum)
{
    const QStringList dropped = m_items.mutate([&](QStringList& items) {
        // A negative maximum counts as zero and clears the queue. With 10 names and a maximum of
        // 7, the excess is 3: the three oldest are taken out and deleted, and 3 is returned.
        const qsizetype excess = items.size() - std::max(maximum, 0);
        if (excess <= 0)
            return QStringList();
        QStringList head = items.mid(0, excess);
        items.remove(0, excess);
        return head;
    });
    for (const QString& name : dropped)
        removeFile(pathIn(m_folder, name));
    return int(dropped.size());
}

int AnalyticsFileBackedQueue::depth() const
{
    return m_items.read([](const QStringList& items) { return int(items.size()); });
}

void AnalyticsFileBackedQueue::migrateLegacyQueue(const QString& folder, const QString& legacyFile)
{
    // Read with the same care as event files: never a FIFO, a device or something huge.
    const FileRead file = readRegularFile(legacyFile, kMaxLegacyBytes);
    // No legacy file means nothing to migrate and nothing to delete.
    if (file.outcome == FileRead::Outcome::missing)
        return;
    // Every path past this point deletes the legacy file, even after a failed read or parse, so a
    // bad file is not retried at each launch.
    const auto finish = [&] { deleteFileIfExists(legacyFile); };
    if (file.outcome != FileRead::Outcome::read) {
        analyticsLog(QStringLiteral("Failed to migrate queue ") + file.error);
        return finish();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        analyticsLog(QStringLiteral("Failed to migrate queue ") + parseError.errorString());
        return finish();
    }
    // A document that parses but is not an array is discarded without a log line.
    if (!document.isArray())
        return finish();

    // Migrated events are named by their own timestamps, so they sort among the files already there.
    for (const QJsonValue& element : document.array()) {
        // Non-object elements are skipped without a log line.
        if (!element.isObject())
            continue;
        const QJsonObject record = element.toObject();
        const QJsonValue stamp = record.value(QLatin1String("timestamp"));
        // A missing or unreadable timestamp names the file for the current time.
        const QDateTime moment = (stamp.isString() ? parseTimestamp(stamp.toString()) : std::nullopt)
                                     .value_or(QDateTime::currentDateTimeUtc());
        QString error;
        // Each record is written as compact JSON, one record per file.
        if (!writeNew(folder, moment, QJsonDocument(record).toJson(QJsonDocument::Compact), &error)) {
            analyticsLog(QStringLiteral("Failed to migrate queue ") + error);
            break;
        }
    }
    finish();
}
