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

namespace {

const QLatin1String kEntryName("quillo.desktop");

// The keys of the main group, as the desktop reads them (value escapes undone).
QHash<QString, QString> mainGroup(const QByteArray& contents)
{
    QHash<QString, QString> keys;
    bool inMain = false;
    for (const QByteArray& raw : contents.split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inMain = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (inMain && equals > 0)
            keys.insert(line.left(equals).trimmed(), line.mid(equals + 1).trimmed());
    }
    return keys;
}

bool isTrue(const QString& value) { return value == QLatin1String("true"); }

// The entry with Hidden=true in its main group, the way XDG autostart turns an entry off where it
// is kept; every other line as it was. The key replaces a Hidden key there, else follows the
// group's last key.
QByteArray withHidden(QByteArray contents)
{
    if (!contents.endsWith('\n'))
        contents += '\n';
    QList<QByteArray> lines = contents.split('\n');
    bool inMain = false;
    bool replaced = false;
    qsizetype lastKey = -1;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            inMain = line == "[Desktop Entry]";
            if (inMain)
                lastKey = i;
            continue;
        }
        if (!inMain)
            continue;
        lastKey = i;
        const qsizetype equals = line.indexOf('=');
        if (equals > 0 && line.left(equals).trimmed() == "Hidden") {
            lines[i] = lines[i].endsWith('\r') ? "Hidden=true\r" : "Hidden=true";
            replaced = true;
        }
    }
    if (replaced)
        return lines.join('\n');
    if (lastKey < 0)
        return contents + "[Desktop Entry]\nHidden=true\n";
    lines.insert(lastKey + 1, lines[lastKey].endsWith('\r') ? "Hidden=true\r" : "Hidden=true");
    return lines.join('\n');
}

// Bigger than any desktop entry: what is read to be written back whole.
constexpr qint64 kMaxEntryBytes = 1024 * 1024;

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
    const QHash<QString, QString> keys = mainGroup(file.read(64 * 1024));
    return !keys.value(QStringLiteral("Exec")).isEmpty() && !isTrue(keys.value(QStringLiteral("Hidden")))
        && keys.value(QStringLiteral("X-GNOME-Autostart-enabled")) != QLatin1String("false");
}

QString XdgAutostart::setEnabled(bool enabled)
{
    if (!enabled)
        return turnOff();
    const QString path = entryPath();
    if (!QDir().mkpath(m_folder)) {
        qCWarning(lcAutostart) << "autostart: could not make the folder";
        return QStringLiteral("Could not create the folder %1.").arg(QDir::toNativeSeparators(m_folder));
    }
    // Written whole or not at all, as every stored file: the desktop never reads half an entry, and
    // an entry the user made read-only stays as it is.
    QString error;
    if (!SafeFile::replace(path, entryFor(m_executable), &error)) {
        qCWarning(lcAutostart).noquote() << "autostart: could not write the entry:" << error;
        return QStringLiteral("Could not write %1: %2").arg(QDir::toNativeSeparators(path), error);
    }
    qCInfo(lcAutostart) << "autostart: entry written";
    return {};
}

QString XdgAutostart::turnOff()
{
    const QString path = entryPath();
    if (!isEnabled())
        return {}; // nothing starts Quillo: nothing to change, and a link with no entry at its end stays
    const QString shown = QDir::toNativeSeparators(path);
    // The owner's choice, kept: removing it would only take a writable folder.
    const auto readOnly = [&] {
        qCWarning(lcAutostart) << "autostart: the entry is read-only; left as it is";
        return QStringLiteral("%1 is read-only, so Quillo left it as it is and still starts when you log in.")
            .arg(shown);
    };
    if (SafeFile::isReadOnly(path))
        return readOnly();
    QFile entry(path);
    if (!QFileInfo(path).isSymLink()) {
        if (!entry.remove()) {
            qCWarning(lcAutostart) << "autostart: could not remove the entry:" << entry.errorString();
            return QStringLiteral("Could not remove %1: %2").arg(shown, entry.errorString());
        }
        qCInfo(lcAutostart) << "autostart: entry removed";
        return {};
    }

    // A link is its owner's (a dotfiles tool that would put it back): the entry at its end is
    // turned off, the links stay.
    const QByteArray contents = entry.open(QIODevice::ReadOnly) ? entry.read(kMaxEntryBytes + 1) : QByteArray();
    if (!entry.isOpen() || entry.error() != QFileDevice::NoError || contents.size() > kMaxEntryBytes) {
        const QString why = contents.size() > kMaxEntryBytes ? QStringLiteral("the file is too large")
                                                             : entry.errorString();
        qCWarning(lcAutostart).noquote() << "autostart: could not read the linked entry:" << why;
        return QStringLiteral("Could not turn off %1: %2").arg(shown, why);
    }
    entry.close();
    QString error;
    switch (SafeFile::write(path, withHidden(contents), {}, &error)) {
    case SafeFile::Outcome::written:
        qCInfo(lcAutostart) << "autostart: linked entry hidden";
        return {};
    case SafeFile::Outcome::readOnly: // made so meanwhile
        return readOnly();
    case SafeFile::Outcome::exists:
    case SafeFile::Outcome::failed:
        break;
    }
    qCWarning(lcAutostart).noquote() << "autostart: could not write the linked entry:" << error;
    return QStringLiteral("Could not turn off %1: %2").arg(shown, error);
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
