/*
 * Lets tests meet file permissions as an unprivileged user would. Under root, the ids are 65534;
 * otherwise they are the caller's own. Ownership is handed over with lchown, recursively.
 * asNormalUser forks a child that gives up groups, gid and uid and runs the body. The child writes
 * the body's bytes into a pipe, which the parent reads to end-of-file before reaping the child.
 */
#include "NormalUser.h"

#include <QDirIterator>
#include <QFile>
#include <cerrno>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr uid_t kNobody = 65534;

bool root() { return ::geteuid() == 0; }

} // namespace

uid_t normalUserId() { return root() ? kNobody : ::geteuid(); }

gid_t normalGroupId() { return root() ? gid_t(kNobody) : ::getegid(); }

bool giveToNormalUser(const QString& path)
{
    const auto give = [](const QString& file) {
        return ::lchown(QFile::encodeName(file).constData(), normalUserId(), normalGroupId()) == 0;
    };
    bool ok = give(path);
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        ok = give(it.next()) && ok;
    return ok;
}

QByteArray asNormalUser(const std::function<QByteArray()>& body)
{
    if (!root())
        return body();
    int channel[2];
    if (::pipe(channel) != 0)
        return "pipe failed";
    const pid_t child = ::fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        ::close(channel[0]);
        QByteArray result;
        // setgroups and setgid must come before setuid, because after setuid to 65534 the process
        // can no longer change its groups.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
            result = "could not become uid 65534";
        else
            result = body();
        for (qsizetype done = 0; done < result.size();) {
            const ssize_t wrote = ::write(channel[1], result.constData() + done, size_t(result.size() - done));
            if (wrote <= 0)
                break;
            done += wrote;
        }
        ::_exit(0);
    }
    ::close(channel[1]);
    QByteArray result;
    char buffer[4096];
    // End-of-file arrives only after the child exits, because the parent closed its own write end.
    // EINTR retries the read; any other error stops reading.
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0)
            result.append(buffer, got);
        else if (errno != EINTR)
            break;
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash, a signal or a non-zero exit leaves its mark on the returned text, so the caller's
    // empty-means-success check fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        result += " (the child as uid 65534 did not end normally)";
    return result;
}
