#pragma once

#include <QString>

// A small file system of the test's own that it can fill up, to see what a store does on a full
// disk. The process enters a mount namespace of its own (root) or a user and mount namespace
// (anyone else) and mounts a tmpfs there; nothing shows outside the process and nothing stays
// behind it. Capabilities gained in a user namespace are dropped again after the mount, so that
// the rest of the test sees file modes as before.
//
// Made once per test program, before any thread starts: as a namespace-scope object in the test's
// source (static initialisation runs before main).
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes);

    // Empty when there is none: then why, for QSKIP.
    QString path() const { return m_path; }
    QString whyNot() const { return m_whyNot; }

    // Fills it up to the last byte with a file of its own; true when full.
    bool fill() const;
    // Frees the space again (the filler goes), leaving every other file.
    void makeRoom() const;
    // Removes everything in it.
    void clear() const;

private:
    QString m_path;
    QString m_whyNot;
};
