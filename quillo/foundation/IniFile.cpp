/*
 * Turns a key-to-text map into INI bytes that QSettings reads back as the same strings, and reads
 * such files back. text() groups keys into sections by their first path segment and escapes keys
 * and values itself. read() returns the whole file only when every value is a plain string. load()
 * judges each value through faultOf, collects what is damaged and, when anything is, keeps an
 * owner-only copy under a name no earlier copy uses before logging.
 */
#include "IniFile.h"
#include "Logging.h"
#include "SafeFile.h"
#include "SettingsKeys.h"
#include "ValueText.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QLoggingCategory>
#include <QSettings>
#include <utility>

namespace IniFile {

namespace {

// A key as the INI reader takes it back: every key goes in [General], a '/' as '\'.
void appendKey(const QString& key, QByteArray& out)
{
    // Letters, digits, '_', '-' and '.' pass as they are; other Latin-1 characters become %XX and
    // wider ones %UXXXX, so "é" (0xE9) is written %E9.
    for (const QChar qch : key) {
        const char16_t ch = qch.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_'
            || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%' + QByteArray::number(ch, 16).toUpper().rightJustified(2, '0');
        } else {
            out += "%U" + QByteArray::number(ch, 16).toUpper().rightJustified(4, '0');
        }
    }
}

// A text value as the INI reader takes it back: escapes for quotes, backslashes and control
// characters, UTF-8 for the rest, quotes around it where the reader would split or trim it.
void appendString(const QString& text, QByteArray& out)
{
    const qsizetype start = out.size();
    if (text.startsWith(u'@'))
        out += '@'; // the reader takes "@..." for a typed value
    bool quote = false;
    bool escapeHexDigit = false; // after a \x or \0 escape the reader takes hex digits as part of it
    const auto isHex = [](char16_t ch) {
        return (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
    };
    qsizetype plainFrom = -1; // a run of characters taken as they are, encoded at once
    const auto endPlain = [&](qsizetype at) {
        if (plainFrom >= 0)
            out += QStringView(text).mid(plainFrom, at - plainFrom).toUtf8();
        plainFrom = -1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        // Any of these three anywhere in the value makes it quoted at the end, whatever else is
        // escaped.
        if (ch == u';' || ch == u',' || ch == u'=')
            quote = true;
        // Example: a NUL then '1' is written \0 then \x31, since \01 would be read as one escape;
        // continue skips the reset, so the flag holds through a whole run of such digits.
        if (escapeHexDigit && isHex(ch)) {
            endPlain(i);
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeHexDigit = false;
        const char* escape = ch == u'\0' ? "\\0"
            : ch == u'\a'                ? "\\a"
            : ch == u'\b'                ? "\\b"
            : ch == u'\f'                ? "\\f"
            : ch == u'\n'                ? "\\n"
            : ch == u'\r'                ? "\\r"
            : ch == u'\t'                ? "\\t"
            : ch == u'\v'                ? "\\v"
            : ch == u'"'                 ? "\\\""
            : ch == u'\\'                ? "\\\\"
                                         : nullptr;
        if (escape) {
            endPlain(i);
            out += escape;
            // Of the named escapes only \0 sets the flag; the others end on a letter.
            escapeHexDigit = ch == u'\0';
        } else if (ch <= 0x1F) {
            endPlain(i);
            out += "\\x" + QByteArray::number(ch, 16);
            escapeHexDigit = true;
        } else if (plainFrom < 0) {
            plainFrom = i;
        }
    }
    endPlain(text.size());
    // The quotes wrap everything this call wrote, a leading @ included; an empty value is never
    // quoted.
    if (quote || (out.size() > start && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

} // namespace

QByteArray text(const QMap<QString, QString>& values)
{
    // QMap orders sections by name, so the empty name, written as [General], comes first; within a
    // section keys keep the input map's order.
    QMap<QString, QList<std::pair<QString, QString>>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Only the first slash splits: "a/b/c" goes to section [a] as key "b/c", which appendKey
        // writes as b\c.
        const qsizetype slash = it.key().indexOf(u'/');
        if (slash <= 0) // a leading slash is dropped by the reader: such a key stays in [General]
            sections[QString()].append({it.key(), it.value()});
        else
            sections[it.key().left(slash)].append({it.key().mid(slash + 1), it.value()});
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (!out.isEmpty())
            out += '\n';
        out += '[';
        // A section that is itself named General, in any letter case, is written %General so that
        // it stays apart from the [General] of top-level keys.
        if (section.key().isEmpty())
            out += "General";
        else if (section.key().compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
            out += '%' + section.key().toLatin1();
        else
            appendKey(section.key(), out);
        out += "]\n";
        for (const auto& [key, text] : section.value()) {
            appendKey(key, out);
            out += '=';
            appendString(text, out);
            out += '\n';
        }
    }
    return out;
}

// Unlike load, nothing is skipped or judged here: a single value that is not a string makes the
// whole result nothing.
std::optional<QMap<QString, QString>> read(const QString& path)
{
    QMap<QString, QString> values;
    // Checked first because QSettings reports no error for a missing file and would yield an empty
    // map.
    if (!QFileInfo::exists(path))
        return std::nullopt;
    QSettings settings(path, QSettings::IniFormat);
    const QStringList keys = settings.allKeys();
    if (settings.status() != QSettings::NoError)
        return std::nullopt;
    for (const QString& key : keys) {
        const QVariant value = settings.value(key);
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
        values.insert(key, value.toString());
    }
    return values;
}

QString lockPath(const QString& path) { return path + QStringLiteral(".lock"); }

// Keys kept in their own file pass whatever their text; any other must decode through ValueText
// and then be a value its key accepts.
Fault faultOf(const QString& key, const QString& text)
{
    if (SettingsKeys::keptInOwnFile(key))
        return Fault::none;
    bool ok = false;
    const QVariant decoded = ValueText::decode(text, &ok);
    if (!ok)
        return Fault::unreadable;
    return SettingsKeys::acceptsValue(key, decoded) ? Fault::none : Fault::wrongType;
}

Loaded load(const QString& path)
{
    Loaded loaded;
    QStringList damage;
    {
        QSettings settings(path, QSettings::IniFormat);
        // QSettings parses the file on its first read and tells nothing before.
        const QStringList keys = settings.allKeys();
        if (settings.status() == QSettings::FormatError)
            damage << QStringLiteral("format error");
        loaded.accessError = settings.status() == QSettings::AccessError;
        QFile file(path);
        // QSettings reads past a NUL byte and the next write would lose what it hid.
        if (file.open(QIODevice::ReadOnly) && file.readAll().contains('\0'))
            damage << QStringLiteral("NUL bytes");
        QStringList unreadable;
        QStringList wrongType;
        for (const QString& key : keys) {
            // An empty key is dropped, neither kept nor counted as damage.
            if (key.isEmpty())
                continue;
            const QString raw = settings.value(key).toString();
            switch (faultOf(key, raw)) {
            case Fault::none:
                loaded.values.insert(key, raw);
                break;
            case Fault::unreadable:
                unreadable << key;
                break;
            case Fault::wrongType:
                wrongType << key;
                break;
            }
        }
        if (!unreadable.isEmpty())
            damage << QStringLiteral("values cut short or unreadable: ") + keysForLog(unreadable);
        if (!wrongType.isEmpty())
            damage << QStringLiteral("values of the wrong type: ") + keysForLog(wrongType);
    }
    // Damage is an access error or any entry in the list; an undamaged file returns at once, with
    // no copy and no log line.
    loaded.damaged = loaded.accessError || !damage.isEmpty();
    if (!loaded.damaged)
        return loaded;
    // A failed copy leaves loaded.copy empty, and the log line then says no copy was kept.
    const QString copy = SafeFile::unusedName(path + QStringLiteral(".unreadable"));
    if (QFile::copy(path, copy)) {
        // The copy is narrowed to owner read and write, whatever mode the settings file had.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        loaded.copy = copy;
    }
    // With an access error the log names only that, not the other damage found.
    qCWarning(lcDefaults).noquote() << QStringLiteral("Settings file %1 could not be read (%2); %3")
                                           .arg(path,
                                               loaded.accessError ? QStringLiteral("access error")
                                                                  : damage.join(QStringLiteral("; ")),
                                               loaded.copy.isEmpty()
                                                   ? QStringLiteral("no copy of it could be kept")
                                                   : QStringLiteral("a copy was kept as ") + loaded.copy);
    return loaded;
}

} // namespace IniFile
