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

} // namespace

XdgAutostart::XdgAutostart(QString folder, QString executable)
    : m_folder(folder.isEmpty() ? defaultFolder() : std::move(folder))
    , m_executable(executable.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(executable))
{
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
    const QString path = entryPath();
    if (!enabled) {
        QFile entry(path);
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            return {};
        if (!entry.remove()) {
            qCWarning(lcAutostart) << "autostart: could not remove the entry:" << entry.errorString();
            return QStringLiteral("Could not remove %1: %2").arg(QDir::toNativeSeparators(path), entry.errorString());
        }
        qCInfo(lcAutostart) << "autostart: entry removed";
        return {};
    }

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
