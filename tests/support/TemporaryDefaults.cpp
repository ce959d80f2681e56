/*
 * Gives tests a UserDefaults backed by numbered files in a private temporary folder; in Standard
 * scope it also installs each instance as the standard one until destruction.
 */
#include "TemporaryDefaults.h"

TemporaryDefaults::TemporaryDefaults(Scope scope)
    : m_scope(scope)
{
    renew();
}

TemporaryDefaults::~TemporaryDefaults()
{
    if (m_scope == Scope::Standard)
        UserDefaults::setStandard(nullptr);
}

UserDefaults& TemporaryDefaults::renew()
{
    auto next = std::make_unique<UserDefaults>(freshPath());
    if (m_scope == Scope::Standard)
        UserDefaults::setStandard(next.get());
    // The new instance becomes standard before the move frees the old one, so the standard pointer
    // never refers to a freed object.
    m_defaults = std::move(next);
    return *m_defaults;
}

// The counter increments first, so files start at Quillo-1.conf and each renew uses a new file.
QString TemporaryDefaults::freshPath() { return m_dir.filePath(QStringLiteral("Quillo-%1.conf").arg(++m_files)); }
