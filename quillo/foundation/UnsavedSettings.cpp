#include "UnsavedSettings.h"
#include "IniFile.h"
#include "Logging.h"
#include "SafeFile.h"
#include "SettingsKeys.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UnsavedSettings {

namespace {

// Far more than the few small settings a quit keeps (the long lists have files of their own).
constexpr qint64 kMaxBytes = 1024 * 1024;

enum class Found { nothing, read, refused };

// The file's bytes when it is a regular file of this user within the size bound, as the sweep of
// leftovers judges a file ours; else why not.
Found readOwnFile(const QString& path, QByteArray* bytes, QString* why)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat named {};
    if (::lstat(name.constData(), &named) != 0) {
        if (errno == ENOENT)
            return Found::nothing;
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return Found::refused;
    }
    if (S_ISLNK(named.st_mode)) {
        *why = QStringLiteral("a link");
        return Found::refused;
    }
    if (!S_ISREG(named.st_mode)) {
        *why = QStringLiteral("not a file");
        return Found::refused;
    }
    if (named.st_uid != ::geteuid()) {
        *why = QStringLiteral("another user's file");
        return Found::refused;
    }
    // Opened without following a link or waiting on a pipe, and checked again: the name may have
    // changed since it was looked at.
    const int fd = ::open(name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return Found::refused;
    }
    const auto closed = qScopeGuard([fd] { ::close(fd); });
    struct stat opened {};
    if (::fstat(fd, &opened) != 0 || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        *why = QStringLiteral("changed while it was read");
        return Found::refused;
    }
    if (opened.st_size > kMaxBytes) {
        *why = QStringLiteral("%1 bytes, more than any settings").arg(qint64(opened.st_size));
        return Found::refused;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly)) {
        *why = file.errorString();
        return Found::refused;
    }
    *bytes = file.read(kMaxBytes + 1);
    if (bytes->size() > kMaxBytes) {
        *why = QStringLiteral("more than any settings");
        return Found::refused;
    }
    return Found::read;
}

} // namespace

QString pathOf(const QString& settingsPath) { return settingsPath + QStringLiteral(".unsaved"); }

Loaded load(const QString& settingsPath)
{
    const QString path = pathOf(settingsPath);
    Loaded loaded;
    QByteArray bytes;
    QString why;
    const Found found = readOwnFile(path, &bytes, &why);
    if (found == Found::nothing)
        return loaded;
    QStringList unusable;
    if (found == Found::read) {
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (!document.isObject())
            why = QStringLiteral("not what a quit writes");
        const QJsonObject unsaved = document.object();
        for (auto it = unsaved.constBegin(); it != unsaved.constEnd(); ++it) {
            const QString& key = it.key();
            if (key.isEmpty() || SettingsKeys::keptInOwnFile(key)) // never a quit's: only the settings file's keys
                unusable << key;
            else if (it->isNull())
                loaded.changes.insert(key, std::nullopt);
            else if (it->isString() && IniFile::faultOf(key, it->toString()) == IniFile::Fault::none)
                loaded.changes.insert(key, it->toString());
            else
                unusable << key;
        }
        if (!unusable.isEmpty())
            why = QStringLiteral("values that cannot be used: ") + keysForLog(unusable);
    }
    if (why.isEmpty()) {
        if (loaded.changes.isEmpty())
            drop(settingsPath);
        return loaded;
    }
    // Moved aside, not removed (it may be someone else's, a link or a folder, and nothing is lost):
    // the next start finds nothing there to tell again, and the next quit writes a file of its own.
    loaded.unusable = true;
    const QString aside = SafeFile::unusedName(path + QStringLiteral(".unreadable"));
    if (::rename(QFile::encodeName(path).constData(), QFile::encodeName(aside).constData()) == 0)
        loaded.keptAs = aside;
    qCWarning(lcDefaults).noquote() << QStringLiteral("Settings a quit could not write (%1) cannot be used (%2); %3")
                                           .arg(path, why,
                                               loaded.keptAs.isEmpty()
                                                   ? QStringLiteral("it stays as it is")
                                                   : QStringLiteral("it was moved to ") + loaded.keptAs);
    return loaded;
}

bool keep(const QString& settingsPath, const Changes& changes, QString* error)
{
    const QString path = pathOf(settingsPath);
    QJsonObject unsaved;
    QByteArray bytes;
    QString why;
    switch (readOwnFile(path, &bytes, &why)) {
    case Found::nothing:
        break;
    case Found::read:
        unsaved = QJsonDocument::fromJson(bytes).object();
        break;
    case Found::refused:
        *error = QStringLiteral("%1 is there (%2)").arg(path, why);
        return false;
    }
    for (auto it = changes.cbegin(); it != changes.cend(); ++it)
        unsaved.insert(it.key(), it->has_value() ? QJsonValue(**it) : QJsonValue());
    return SafeFile::replace(path, QJsonDocument(unsaved).toJson(QJsonDocument::Compact), error);
}

bool drop(const QString& settingsPath)
{
    const QString path = pathOf(settingsPath);
    return QFile::remove(path) || !QFile::exists(path);
}

} // namespace UnsavedSettings
