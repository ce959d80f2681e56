#pragma once

#include "LaunchAtLogin.h"

// Launch at login through the desktop's XDG autostart folder: an entry quillo.desktop in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart) that starts the given executable. Made at start:
// it removes what interrupted writes of the entry left.
class XdgAutostart final : public LaunchAtLogin {
public:
    // Defaults: the user's autostart folder and this process's own executable.
    explicit XdgAutostart(QString folder = QString(), QString executable = QString());

    bool isEnabled() const override;
    QString setEnabled(bool enabled) override;

    QString entryPath() const;
    // The whole entry written for `executable`.
    static QByteArray entryFor(const QString& executable);
    // `program` as the first word of an Exec key: quoted when it needs to be, with the escapes of
    // both the Exec syntax and the desktop file's string values.
    static QString execValue(const QString& program);
    static QString defaultFolder();

private:
    // On where the entry was turned off (Hidden=true gone, GNOME's switch on), every other line of
    // it kept; a new entry when there is none. A read-only entry stays (and the user is told).
    QString turnOn();
    // Off where the entry's owner keeps it: a read-only entry stays (and the user is told), an
    // entry reached through links says Hidden=true at their end, a plain entry is removed.
    QString turnOff();
    // The entry written whole at the end of its links, or why not in words for the user.
    QString writeEntry(const QByteArray& bytes, bool enabled);
    // Why a read-only entry was left as it is, with Quillo starting at login or not.
    QString readOnlyEntry(bool startsAtLogin) const;

    QString m_folder;
    QString m_executable;
};
