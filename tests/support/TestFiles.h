#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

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
