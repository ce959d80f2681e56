#pragma once

#include <QReadWriteLock>
#include <utility>

// One value behind a reader-writer lock: reads copy under the shared lock, writes and in-place
// changes run under the exclusive lock.
template <typename T>
class ReadWriteLock {
public:
    explicit ReadWriteLock(T value = T())
        : m_value(std::move(value))
    {
    }
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    T value() const
    {
        QReadLocker lock(&m_lock);
        return m_value;
    }
    void setValue(T value)
    {
        QWriteLocker lock(&m_lock);
        m_value = std::move(value);
    }
    // Runs `change` on the stored value in place, holding the exclusive lock for the whole call.
    template <typename F>
    decltype(auto) mutate(F&& change)
    {
        QWriteLocker lock(&m_lock);
        return std::forward<F>(change)(m_value);
    }
    // Runs `read` on the stored value under the shared lock, without copying it.
    template <typename F>
    decltype(auto) read(F&& read) const
    {
        QReadLocker lock(&m_lock);
        return std::forward<F>(read)(std::as_const(m_value));
    }

private:
    T m_value;
    mutable QReadWriteLock m_lock;
};
