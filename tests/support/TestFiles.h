#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <sys/types.h>

// Small file helpers for fixtures: hand-written settings, stored queues, files a process left.

// The whole file; empty when it cannot be read.
QByteArray readFile(const QString& path);
// Writes the file whole, making its folder first.
bool writeFile(const QString& path, const QByteArray& data);
QJsonObject readJsonObject(const QString& path);
// Puts a file where the folder was, so that nothing can be written into it (a permission would not
// stop root).
bool makeFolderUnwritable(const QString& folder);
// The names of the files in a folder (hidden ones too), sorted.
QStringList filesIn(const QString& folder);
// A process id that no process has now: the writer of a file a crash left.
pid_t goneProcessId();
// Sets a file's (or a link's own) modification time that many seconds back.
bool makeOlder(const QString& path, int seconds);
// What a link holds, as written (not followed); empty when `path` is no link.
QString linkTarget(const QString& path);
// Every link under `root` (not followed), with what it holds.
QHash<QString, QString> linksIn(const QString& root);
