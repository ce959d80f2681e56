/*
 * Wraps the secret store's writes, reads and removals behind boolean or optional results, and logs
 * each step by key and byte count. Each call forwards to the store and translates its Status
 * inside the store's callback. retrieve reports NotFound, Unavailable and Failed alike as nothing,
 * and remove counts NotFound as success, so removing an absent key is not an error.
 */
#include "SessionStorage.h"

#include "AuthSession.h"
#include "SecretStore.h"

#include <QStringDecoder>

SessionStorage::SessionStorage(SecretStore& secrets)
    : m_secrets(secrets)
{
}

// Callbacks capture copies only: the secret store may answer after this object is gone.
void SessionStorage::store(const QString& key, const QByteArray& value, DoneCallback done)
{
    qCInfo(lcSession).noquote() << "stroring" << key << QStringLiteral("%1 bytes").arg(value.size());
    // A failed write is logged here, and done, which is optional, is told true only on Status::Ok.
    m_secrets.write(key, value, [key, done](SecretStore::Status status) {
        const bool ok = status == SecretStore::Status::Ok;
        if (!ok)
            qCWarning(lcSession).noquote() << "Could not store" << key << "in the secret store";
        if (done)
            done(ok);
    });
}

void SessionStorage::retrieve(const QString& key, RetrieveCallback done)
{
    m_secrets.read(key, [key, done](SecretStore::Status status, const QByteArray& value) {
        switch (status) {
        case SecretStore::Status::Ok: {
            QStringDecoder utf8(QStringDecoder::Utf8);
            const QString text = utf8(value); // decoding only to tell text from binary
            Q_UNUSED(text);
            // Invalid UTF-8 changes only which line is logged; the raw bytes are passed on
            // unchanged either way.
            if (utf8.hasError())
                qCInfo(lcSession) << "Data could not be converted to string";
            else
                qCInfo(lcSession).noquote() << "retrieved" << key << QStringLiteral("%1 bytes").arg(value.size());
            done(value);
            return;
        }
        case SecretStore::Status::NotFound:
            qCInfo(lcSession).noquote() << "No data found for key " + key;
            break;
        case SecretStore::Status::Unavailable:
        case SecretStore::Status::Failed:
            qCWarning(lcSession).noquote() << "Could not read" << key << "from the secret store";
            break;
        }
        // Every status other than Ok ends here, so the caller cannot tell an absent key from an
        // unreadable store.
        done(std::nullopt);
    });
}

void SessionStorage::remove(const QString& key, DoneCallback done)
{
    qCInfo(lcSession).noquote() << "removing" << key;
    m_secrets.remove(key, [key, done](SecretStore::Status status) {
        // NotFound counts as removed, because the key is already absent, which is the state a
        // removal aims for.
        const bool ok = status == SecretStore::Status::Ok || status == SecretStore::Status::NotFound;
        if (!ok)
            qCWarning(lcSession).noquote() << "Could not remove" << key << "from the secret store";
        if (done)
            done(ok);
    });
}
