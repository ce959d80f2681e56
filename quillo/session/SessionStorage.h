#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class SecretStore;

// The auth client's key-value storage. The client chooses the keys and the bytes (its encoded
// session); they are kept verbatim in the secret store, never in the user defaults. Values are
// secrets: the log names keys and byte counts only.
class SessionStorage {
public:
    using RetrieveCallback = std::function<void(const std::optional<QByteArray>&)>;
    using DoneCallback = std::function<void(bool ok)>;

    explicit SessionStorage(SecretStore& secrets);

    void store(const QString& key, const QByteArray& value, DoneCallback done = {});
    // The stored bytes, or nothing when the key is absent or the store cannot be read.
    void retrieve(const QString& key, RetrieveCallback done);
    void remove(const QString& key, DoneCallback done = {});

private:
    SecretStore& m_secrets;
};
