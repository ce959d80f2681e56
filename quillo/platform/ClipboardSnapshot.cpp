/*
 * Picks which offered clipboard formats to keep and reads them into a snapshot, keeping nothing
 * when the content is a password manager's secret or would exceed maxBytes in total. formatsToKeep
 * fixes the order: text first, then one image, then the other typed formats up to maxFormats. Both
 * capture overloads go through the reader-based one, so a QMimeData and a raw owner are handled
 * alike. The kept pairs stay in that order, so data() is a linear search.
 */
#include "ClipboardSnapshot.h"

#include <QMimeData>

namespace {

const QString kPasswordHint = QStringLiteral("x-kde-passwordManagerHint");
const QString kLent = QStringLiteral("application/x-quillo-lent");
const QString kPlainText = QStringLiteral("text/plain");

bool isPlainTextVariant(const QString& format)
{
    // Matches "text/plain" itself and parameterised forms such as "text/plain;charset=utf-8", but
    // not "text/plainx", because of the required ';'.
    return format == kPlainText || format.startsWith(kPlainText + QLatin1Char(';'));
}

} // namespace

QStringList ClipboardSnapshot::formatsToKeep(const QStringList& offered)
{
    QStringList kept;
    // Plain text once, preferring the unqualified type the owner converts on request.
    if (offered.contains(kPlainText)) {
        kept << kPlainText;
    } else {
        for (const QString& format : offered) {
            if (isPlainTextVariant(format)) {
                kept << format;
                break;
            }
        }
    }
    // One image: PNG is lossless and what every toolkit offers; the owner derives the rest from it.
    if (offered.contains(QStringLiteral("image/png"))) {
        kept << QStringLiteral("image/png");
    } else {
        for (const QString& format : offered) {
            if (format.startsWith(QLatin1String("image/"))) {
                kept << format;
                break;
            }
        }
    }
    for (const QString& format : offered) {
        // The cap is checked only here, so the text and image picked above already count toward
        // it; once 16 are kept, the remaining formats are skipped.
        if (kept.size() >= maxFormats)
            break;
        // Formats without a slash are the selection protocol's own targets (TARGETS, MULTIPLE,
        // TIMESTAMP, SAVE_TARGETS) or legacy encodings of the text above (UTF8_STRING, STRING, BITMAP).
        if (!format.contains(QLatin1Char('/')) || format == kPasswordHint || format == kLent)
            continue;
        // Already covered by the single text and image picks above; further variants would
        // duplicate them.
        if (isPlainTextVariant(format) || format.startsWith(QLatin1String("image/")))
            continue;
        if (format == QLatin1String("application/x-qt-image")) // Qt's in-process image, derived
            continue;
        // Guards against an owner listing the same format twice.
        if (!kept.contains(format))
            kept << format;
    }
    return kept;
}

ClipboardSnapshot ClipboardSnapshot::capture(const QMimeData* mime)
{
    if (!mime)
        return {};
    return capture(mime->formats(), [mime](const QString& format) { return mime->data(format); });
}

ClipboardSnapshot ClipboardSnapshot::capture(const QStringList& offered,
    const std::function<QByteArray(const QString&)>& read)
{
    ClipboardSnapshot snapshot;
    // Decided before any other format is read, so a secret's content is never fetched; only the
    // hint is.
    if (offered.contains(kPasswordHint) && isSecret(offered, read(kPasswordHint))) {
        snapshot.m_secret = true;
        return snapshot;
    }
    qsizetype total = 0;
    for (const QString& format : formatsToKeep(offered)) {
        const QByteArray data = read(format);
        // A format that reads back empty is not kept at all, so formats() may be shorter than
        // formatsToKeep().
        if (data.isEmpty())
            continue;
        // Example: 13 MiB of text followed by a 20 MiB image gives 33 MiB > 32 MiB, so the text
        // already read is cleared as well and the snapshot is TooLarge, with nothing partial kept.
        if (total + data.size() > maxBytes) {
            snapshot.m_loss = Loss::TooLarge;
            snapshot.m_formats.clear();
            return snapshot;
        }
        total += data.size();
        snapshot.m_formats.append({format, data});
    }
    return snapshot;
}

ClipboardSnapshot ClipboardSnapshot::lost(Loss loss)
{
    ClipboardSnapshot snapshot;
    snapshot.m_loss = loss;
    return snapshot;
}

QString ClipboardSnapshot::passwordHintFormat() { return kPasswordHint; }

QString ClipboardSnapshot::lentFormat() { return kLent; }

bool ClipboardSnapshot::isSecret(const QStringList& offered, const QByteArray& hint)
{
    // Trimmed, so "secret" followed by a newline still counts; the lent mark overrides the hint.
    return hint.trimmed() == "secret" && !offered.contains(kLent);
}

QStringList ClipboardSnapshot::formats() const
{
    QStringList list;
    for (const auto& entry : m_formats)
        list << entry.first;
    return list;
}

QByteArray ClipboardSnapshot::data(const QString& format) const
{
    for (const auto& entry : m_formats) {
        if (entry.first == format)
            return entry.second;
    }
    return {};
}

QMimeData* ClipboardSnapshot::toMimeData() const
{
    // Allocated fresh on each call; the caller owns it.
    auto* mime = new QMimeData;
    for (const auto& entry : m_formats)
        mime->setData(entry.first, entry.second);
    return mime;
}
