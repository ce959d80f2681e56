#include "AnalyticsFiles.h"

#include "AnalyticsLog.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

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
