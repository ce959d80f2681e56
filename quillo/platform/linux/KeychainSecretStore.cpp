/*
 * Keeps secrets in the desktop's Secret Service through QtKeychain, and switches for the rest of
 * the object's life to an in-memory map once the service is missing, refuses access or gives no
 * answer before the deadline. Every request answers through its callback from the event loop,
 * never before the call returns, whether a keychain job or the map serves it. After the switch,
 * reads see only what this run wrote, and a write that found no service is kept in the map.
 */
#include "KeychainSecretStore.h"

#include "Timings.h"
#include "Logging.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qt6keychain/keychain.h>


namespace {

// Runs a QtKeychain job under a deadline; `finish` gets the job, or nullptr when it timed out.
// A locked keyring without a prompter never answers, so the deadline is what keeps us alive.
void runWithDeadline(QKeychain::Job* job, std::function<void(QKeychain::Job*)> finish)
{
    // Shared by both handlers so that `finish` runs exactly once: whichever comes first, the
    // time-out or the job's answer, wins, and the later one is ignored.
    auto answered = std::make_shared<bool>(false);
    // Parented to the job, so the timer goes when the auto-deleted job does.
    auto deadline = new QTimer(job);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, job, [answered, finish] {
        if (*answered)
            return;
        *answered = true;
        finish(nullptr);
    });
    // Stopping the timer here keeps a finished job from also being reported as timed out.
    QObject::connect(job, &QKeychain::Job::finished, job, [answered, finish, deadline](QKeychain::Job* done) {
        deadline->stop();
        if (*answered)
            return;
        *answered = true;
        finish(done);
    });
    job->setAutoDelete(true);
    deadline->start(Timings::current().secretStoreDeadlineMs);
    job->start();
}

// These errors mean there is no usable keyring, not a bad entry, so the store stops asking the
// keyring and uses the map.
bool serviceMissing(QKeychain::Error error)
{
    return error == QKeychain::NoBackendAvailable || error == QKeychain::OtherError || error == QKeychain::AccessDenied
        || error == QKeychain::NotImplemented;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service)
    : m_service(std::move(service))
{
}

void KeychainSecretStore::fallBackToMemory(const QString& reason)
{
    // Warns only once, and the switch is never undone.
    if (m_memoryOnly)
        return;
    m_memoryOnly = true;
    qCWarning(lcSecrets).noquote() << "Secret Service unavailable (" + reason
            + "): the session is kept in memory for this run only";
}

void KeychainSecretStore::read(const QString& key, ReadCallback done)
{
    if (m_memoryOnly) {
        const bool found = m_memory.contains(key);
        const QByteArray value = m_memory.value(key);
        // Deferred so the callback never runs inside read(), just as with a keychain job; `found`
        // and `value` are copied now.
        QTimer::singleShot(0, [done, found, value] { done(found ? Status::Ok : Status::NotFound, value); });
        return;
    }
    auto job = new QKeychain::ReadPasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    runWithDeadline(job, [this, key, done](QKeychain::Job* finished) {
        if (!finished) {
            // Later reads go to the map, which holds nothing stored in the keyring before, so a
            // read after this reports NotFound until this run writes the key.
            fallBackToMemory(QStringLiteral("no answer in time"));
            done(Status::Unavailable, {});
            return;
        }
        if (finished->error() == QKeychain::NoError) {
            done(Status::Ok, static_cast<QKeychain::ReadPasswordJob*>(finished)->binaryData());
        } else if (finished->error() == QKeychain::EntryNotFound) {
            done(Status::NotFound, {});
        } else if (serviceMissing(finished->error())) {
            fallBackToMemory(finished->errorString());
            done(Status::Unavailable, {});
        } else {
            qCWarning(lcSecrets) << "Reading a secret failed:" << finished->errorString();
            done(Status::Failed, {});
        }
    });
}

void KeychainSecretStore::write(const QString& key, const QByteArray& value, WriteCallback done)
{
    if (m_memoryOnly) {
        m_memory.insert(key, value);
        QTimer::singleShot(0, [done] {
            if (done)
                done(Status::Ok);
        });
        return;
    }
    auto job = new QKeychain::WritePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    job->setBinaryData(value);
    runWithDeadline(job, [this, key, value, done](QKeychain::Job* finished) {
        // A write that reached no service still reports Ok, because the map takes the value.
        Status status = Status::Ok;
        if (!finished || serviceMissing(finished->error())) {
            fallBackToMemory(finished ? finished->errorString() : QStringLiteral("no answer in time"));
            m_memory.insert(key, value); // still usable for this run
        } else if (finished->error() != QKeychain::NoError) {
            qCWarning(lcSecrets) << "Storing a secret failed:" << finished->errorString();
            status = Status::Failed;
        }
        if (done)
            done(status);
    });
}

void KeychainSecretStore::remove(const QString& key, WriteCallback done)
{
    // Dropped from the map even while the keychain is in use, so an entry kept there earlier
    // cannot come back after a later switch to memory.
    m_memory.remove(key);
    if (m_memoryOnly) {
        QTimer::singleShot(0, [done] {
            if (done)
                done(Status::Ok);
        });
        return;
    }
    auto job = new QKeychain::DeletePasswordJob(m_service);
    job->setInsecureFallback(false);
    job->setKey(key);
    runWithDeadline(job, [this, done](QKeychain::Job* finished) {
        // An entry that is already absent counts as removed, so the status stays Ok.
        Status status = Status::Ok;
        if (!finished || serviceMissing(finished->error())) {
            fallBackToMemory(finished ? finished->errorString() : QStringLiteral("no answer in time"));
        } else if (finished->error() != QKeychain::NoError && finished->error() != QKeychain::EntryNotFound) {
            qCWarning(lcSecrets) << "Removing a secret failed:" << finished->errorString();
            status = Status::Failed;
        }
        if (done)
            done(status);
    });
}
