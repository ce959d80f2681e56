#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

// Secrets (session tokens) kept by the desktop's secret service. Every operation answers
// asynchronously, on the caller's thread, within a deadline: a locked keyring with no prompter
// must never hang the application.
class SecretStore {
public:
    enum class Status { Ok, NotFound, Unavailable, Failed };
    using ReadCallback = std::function<void(Status, const QByteArray&)>;
    using WriteCallback = std::function<void(Status)>;

    virtual ~SecretStore() = default;
    virtual void read(const QString& key, ReadCallback done) = 0;
    virtual void write(const QString& key, const QByteArray& value, WriteCallback done) = 0;
    virtual void remove(const QString& key, WriteCallback done) = 0;
    // False when secrets are only kept in memory for this run.
    virtual bool isPersistent() const = 0;
};
