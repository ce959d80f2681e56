/*
 * Stateless file and process helpers for test fixtures, built on Qt file classes and POSIX calls.
 * readJsonObject and linksIn build on readFile and linkTarget; the rest set up conditions on disk
 * or in the process table.
 */
#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <climits>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& data)
{
    // The mkpath result is ignored: if it fails, the open below fails.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as failure, so true means every byte was written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

QJsonObject readJsonObject(const QString& path) { return QJsonDocument::fromJson(readFile(path)).object(); }

QStringList filesIn(const QString& folder) { return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

bool makeFolderUnwritable(const QString& folder)
{
    return QDir(folder).removeRecursively() && QFile(folder).open(QIODevice::WriteOnly);
}

pid_t goneProcessId()
{
    // The child exits at once and is reaped, so its id names no live process until the system
    // reuses it.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

bool makeOlder(const QString& path, int seconds)
{
    // Sets access and modification times alike, to whole seconds; AT_SYMLINK_NOFOLLOW changes a
    // link itself, not its target.
    const timespec then{::time(nullptr) - seconds, 0};
    const timespec times[2]{then, then};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

QString linkTarget(const QString& path)
{
    char target[PATH_MAX];
    const ssize_t size = ::readlink(QFile::encodeName(path).constData(), target, sizeof target);
    return size < 0 ? QString() : QFile::decodeName(QByteArray(target, size));
}

QHash<QString, QString> linksIn(const QString& root)
{
    QHash<QString, QString> links;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).isSymLink())
            links.insert(path, linkTarget(path));
    }
    return links;
}
