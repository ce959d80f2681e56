#include "AnalyticsFiles.h"

#include "AnalyticsLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace analytics {

void createDirectoryIfNeeded(const QString& path)
{
    const QFileInfo target(path);
    if (target.exists() || target.isSymLink())
        return;
    // Remember which folders are new so that only those are narrowed to the owner.
    QStringList created;
    for (QString folder = target.absoluteFilePath(); !QFileInfo::exists(folder);) {
        created.prepend(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    if (!QDir().mkpath(path)) {
        analyticsLog(QStringLiteral("Error creating storage directory: cannot create ") + path);
        return;
    }
    for (const QString& folder : std::as_const(created))
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void deleteFileIfExists(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return;
    const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
    if (!removed)
        analyticsLog(QStringLiteral("Error trying to delete file ") + path + QStringLiteral(" cannot remove it"));
}

bool writeFileAtomically(const QString& path, const QByteArray& data, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (file.write(data) != data.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

bool writeFileAtomicallyUnsynced(const QString& path, const QByteArray& data, QString* error)
{
    const QString temporary
        = path + QLatin1Char('.') + QString::number(QCoreApplication::applicationPid()) + QLatin1String(kTemporarySuffix);
    QFile file(temporary);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    const bool written = file.write(data) == data.size() && file.flush();
    file.close();
    if (!written || file.error() != QFileDevice::NoError) {
        if (error)
            *error = file.errorString();
        QFile::remove(temporary);
        return false;
    }
    // rename(2) replaces an existing file in one step; QFile::rename would refuse it.
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(temporary);
        return false;
    }
    return true;
}

} // namespace analytics
