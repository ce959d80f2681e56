#pragma once

#include "SecretStore.h"

#include <QHash>

// Secrets in the desktop's Secret Service (gnome-keyring, KWallet) through QtKeychain.
// When no service answers, secrets stay in memory for this run only; that is said once in the log.
class KeychainSecretStore final : public SecretStore {
public:
    explicit KeychainSecretStore(QString service = QStringLiteral("Quillo"));

    void read(const QString& key, ReadCallback done) override;
    void write(const QString& key, const QByteArray& value, WriteCallback done) override;
    void remove(const QString& key, WriteCallback done) override;
    bool isPersistent() const override { return !m_memoryOnly; }

private:
    void fallBackToMemory(const QString& reason);

    QString m_service;
    bool m_memoryOnly = false;
    QHash<QString, QByteArray> m_memory;
};
