#pragma once

#include "UserDefaults.h"

#include <QTemporaryDir>
#include <memory>

// User defaults in a private temporary folder, gone with the object. As the standard domain
// (the default) they are what every UserDefaults::standard() reads until the object goes.
class TemporaryDefaults {
public:
    enum class Scope { Standard, Private };

    explicit TemporaryDefaults(Scope scope = Scope::Standard);
    ~TemporaryDefaults();
    TemporaryDefaults(const TemporaryDefaults&) = delete;
    TemporaryDefaults& operator=(const TemporaryDefaults&) = delete;

    UserDefaults& operator*() const { return *m_defaults; }
    UserDefaults* operator->() const { return m_defaults.get(); }
    UserDefaults* get() const { return m_defaults.get(); }

    // Starts over with empty defaults, in a file of their own: QSettings caches a file per
    // process, so a file that was used before would read back its old values.
    UserDefaults& renew();
    // A file in the folder that was not used before.
    QString freshPath();
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    Scope m_scope;
    int m_files = 0;
    std::unique_ptr<UserDefaults> m_defaults;
};
