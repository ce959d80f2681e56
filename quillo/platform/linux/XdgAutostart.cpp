#include "XdgAutostart.h"

#include "Logging.h"
#include "SafeFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <functional>
#include <optional>

namespace {

const QLatin1String kEntryName("quillo.desktop");

// The keys of the main group, as the desktop reads them (value escapes undone); none without one.
std::optional<QHash<QString, QString>> mainGroup(const QByteArray& contents)
{
    std::optional<QHash<QString, QString>> keys;
    bool inMain = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            if (inMain && !keys)
                keys.emplace();
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inMain && equals > 0)
            keys->insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool isTrue(const QString& value) { return value == QLatin1String("true"); }

// What becomes of one key line of the main group: its new value, or nothing to drop the line.
using KeyEdit = std::function<std::optional<QByteArray>(const QByteArray& key, const QByteArray& value)>;

// The entry with its main group's key lines edited and every other line as it was, line ends
// included; `added` lines ("Key=value") follow the group's last key (a new main group at the end
// when there is none).
QByteArray editedEntry(QByteArray contents, const KeyEdit& edit, const QList<QByteArray>& added)
{
    if (!contents.isEmpty() && !contents.endsWith('\n'))
        contents += '\n';
    QList<QByteArray> lines = contents.split('\n');
    bool inMain = false;
    qsizetype lastKey = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            if (inMain && lastKey < 0)
                lastKey = i;
            continue;
        }
        const qsizetype equals = lines[i].indexOf('=');
        if (!inMain || equals <= 0)
            continue;
        const QByteArray value = lines[i].mid(equals + 1).trimmed();
        const std::optional<QByteArray> edited = edit(lines[i].left(equals).trimmed(), value);
        if (!edited) {
            lines.removeAt(i--);
            continue;
        }
        if (*edited != value)
            lines[i] = lines[i].left(equals + 1) + *edited + (lines[i].endsWith('\r') ? "\r" : "");
        lastKey = i;
    }
    if (added.isEmpty())
        return lines.join('\n');
    if (lastKey < 0)
        return contents + "[Desktop Entry]\n" + added.join('\n') + '\n';
    const QByteArray end = lines[lastKey].endsWith('\r') ? "\r" : "";
    for (qsizetype i = added.size() - 1; i >= 0; --i)
        lines.insert(lastKey + 1, added[i] + end);
    return lines.join('\n');
}

// Bigger than any desktop entry: what is read to be written back whole.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;

// The entry at the end of the path's links, read whole; empty on success, else why not.
QString readEntry(const QString& path, QByteArray* contents)
{
    if (!QFileInfo(path).isFile())
        return QStringLiteral("it is not a file");
    QFile entry(path);
    if (!entry.open(QIODevice::ReadOnly))
        return entry.errorString();
    *contents = entry.read(kMaxEntryBytes + 1);
    if (entry.error() != QFileDevice::NoError)
        return entry.errorString();
    return contents->size() > kMaxEntryBytes ? QStringLiteral("the file is too large") : QString();
}

} // namespace

XdgAutostart::XdgAutostart(QString folder, QString executable)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable))
{
    // What writes of the entry cut short by a crash left beside it (ours only).
    for (const QString& leftover : SafeFile::removeLeftovers(entryPath()))
        qCInfo(lcAutostart).noquote() << QStringLiteral("Removed %1, left by an interrupted write").arg(leftover);
}

QString XdgAutostart::defaultFolder()
{
    // $XDG_CONFIG_HOME, or ~/.config when it is unset or not absolute.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostart::entryPath() const { return QDir(m_folder).filePath(kEntryName); }

bool XdgAutostart::isEnabled() const
{
    QFile file(entryPath());
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    // Desktops treat a hidden entry as deleted, and GNOME's switch writes the second key.
    const QHash<QString, QString> keys = mainGroup(file.read(64 * 1024)).value_or(QHash<QString, QString>());
    return !keys.value(QStringLiteral("Exec")).isEmpty() && !isTrue(keys.value(QStringLiteral("Hidden")))
        && keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

QString XdgAutostart::setEnabled(bool enabled)
{
    if (isEnabled() == enabled)
        return {}; // nothing to change: an entry that is already as asked is never rewritten
    return enabled ? turnOn() : turnOff();
}

QString XdgAutostart::readOnlyEntry(bool startsAtLogin) const
{
    qCWarning(lcAutostart) << "autostart: the entry is read-only; left as it is";
    return QStringLiteral("%1 is read-only, so Quillo left it as it is and %2 when you log in.")
        .arg(QDir::toNativeSeparators(entryPath()),
            startsAtLogin ? QStringLiteral("still starts") : QStringLiteral("does not start"));
}

QString XdgAutostart::writeEntry(const QByteArray& bytes, bool enabled)
{
    const QString path = entryPath();
    // Written whole or not at all, as every stored file: the desktop never reads half an entry, and
    // an entry the user made read-only stays as it is.
    QString error;
    switch (SafeFile::write(path, bytes, {}, &error)) {
    case SafeFile::Outcome::written:
        qCInfo(lcAutostart) << (enabled ? "autostart: entry turned on" : "autostart: entry turned off");
        return {};
    case SafeFile::Outcome::readOnly:
        return readOnlyEntry(!enabled);
    case SafeFile::Outcome::exists:
    case SafeFile::Outcome::failed:
        break;
    }
    qCWarning(lcAutostart).noquote() << "autostart: could not write the entry:" << error;
    return QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), error);
}

QString XdgAutostart::turnOn()
{
    const QString path = entryPath();
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcAutostart) << "autostart: could not make the folder";
        return QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(m_folder));
    }
    // No entry (a link with nothing at its end included): a new one, at the links' end.
    if (!QFileInfo::exists(path))
        return writeEntry(entryFor(m_executable), true);
    if (SafeFile::isReadOnly(path))
        return readOnlyEntry(false);

    // An entry turned off, by us or by the desktop, is turned on where it was turned off: its
    // owner's lines (an Exec wrapper, a delay) stay.
    QByteArray contents;
    if (const QString why = readEntry(path, &contents); !why.isEmpty()) {
        qCWarning(lcAutostart).noquote() << "autostart: could not read the entry:" << why;
        return QStringLiteral("Could not turn on %1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    const std::optional<QHash<QString, QString>> keys = mainGroup(contents);
    if (!keys) // nothing in it the desktop would start
        return writeEntry(entryFor(m_executable), true);
    const QByteArray exec = execValue(m_executable).toUtf8();
    const auto on = [&](const QByteArray& key, const QByteArray& value) -> std::optional<QByteArray> {
        if (key == "Hidden" && isTrue(QString::fromUtf8(value)))
            return std::nullopt;
        if (key == "X-GNOME-Autostart-enabled" && value == "false")
            return QByteArray("true");
        if (key == "Exec" && value.isEmpty())
            return exec;
        return value;
    };
    QList<QByteArray> added;
    if (!keys->contains(QStringLiteral("Type")))
        added << "Type=Application";
    if (!keys->contains(QStringLiteral("Exec")))
        added << "Exec=" + exec;
    return writeEntry(editedEntry(contents, on, added), true);
}

QString XdgAutostart::turnOff()
{
    const QString path = entryPath();
    // The owner's choice, kept: removing it would only take a writable folder.
    if (SafeFile::isReadOnly(path))
        return readOnlyEntry(true);
    if (!QFileInfo(path).isSymLink()) {
        QFile entry(path);
        if (!entry.remove()) {
            qCWarning(lcAutostart) << "autostart: could not remove the entry:" << entry.errorString();
            return QStringLiteral("Could not remove %1: %2").arg(QDir::toNativeSeparators(path), entry.errorString());
        }
        qCInfo(lcAutostart) << "autostart: entry removed";
        return {};
    }

    // A link is its owner's (a dotfiles tool that would put it back): the entry at its end is
    // turned off, the links stay.
    QByteArray contents;
    if (const QString why = readEntry(path, &contents); !why.isEmpty()) {
        qCWarning(lcAutostart).noquote() << "autostart: could not read the linked entry:" << why;
        return QStringLiteral("Could not turn off %1: %2").arg(QDir::toNativeSeparators(path), why);
    }
    const auto hidden = [](const QByteArray& key, const QByteArray& value) -> std::optional<QByteArray> {
        return key == "Hidden" ? QByteArray("true") : value;
    };
    const bool hasHidden = mainGroup(contents).value_or(QHash<QString, QString>()).contains(QStringLiteral("Hidden"));
    return writeEntry(editedEntry(contents, hidden, hasHidden ? QList<QByteArray>() : QList<QByteArray>{"Hidden=true"}),
        false);
}

QString XdgAutostart::execValue(const QString& program)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    const bool quote = program.isEmpty()
        || std::any_of(program.begin(), program.end(), [](QChar c) { return reserved.contains(c); });
    QString word;
    if (quote)
        word += QLatin1Char('"');
    for (const QChar c : program) {
        if (quote
            && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')))
            word += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            word += QLatin1Char('%'); // a literal percent sign, not a field code
        word += c;
    }
    if (quote)
        word += QLatin1Char('"');

    // The desktop file's own escapes of a string value, undone before the Exec rules apply.
    QString value;
    for (const QChar c : word) {
        switch (c.unicode()) {
        case '\\':
            value += QLatin1String("\\\\");
            break;
        case '\n':
            value += QLatin1String("\\n");
            break;
        case '\t':
            value += QLatin1String("\\t");
            break;
        case '\r':
            value += QLatin1String("\\r");
            break;
        default:
            value += c;
        }
    }
    return value;
}

QByteArray XdgAutostart::entryFor(const QString& executable)
{
    return QStringLiteral("[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillo\n"
                          "Comment=Start Quillo when you log in\n"
                          "Exec=%1\n"
                          "Icon=quillo\n"
                          "Terminal=false\n"
                          "X-GNOME-Autostart-enabled=true\n")
        .arg(execValue(executable))
        .toUtf8();
}
