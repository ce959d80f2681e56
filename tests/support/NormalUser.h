#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>

// File permissions as a user meets them: root writes through any mode, so a test running as root
// does that part as the unprivileged uid/gid 65534, in a forked child; anyone else runs it here.

// The user `asNormalUser` runs as.
uid_t normalUserId();
gid_t normalGroupId();

// Gives a fixture (a file or a whole folder, links not followed) to that user.
bool giveToNormalUser(const QString& path);

// Runs `body` as that user and returns what it returns: empty when all went as expected, else
// what did not (no QtTest macros inside: the child's failures would not reach the test).
QByteArray asNormalUser(const std::function<QByteArray()>& body);
