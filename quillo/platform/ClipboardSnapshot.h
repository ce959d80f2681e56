#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

class QMimeData;

// What the user had on the clipboard, kept while a capture borrows it. Only the formats an
// application offers first-hand are kept: text, HTML, a URI list, one image format and custom
// types; not the image conversions the owner derives on request nor the selection protocol's own
// targets. Content a password manager marks as secret is never kept; content over maxBytes is
// not kept at all (a part of it would be a different clipboard, e.g. an image's text without it).
class ClipboardSnapshot {
public:
    static constexpr qsizetype maxBytes = 32 * 1024 * 1024;
    static constexpr int maxFormats = 16;

    ClipboardSnapshot() = default;
    // Reads the kept formats of `mime` (null: an empty clipboard).
    static ClipboardSnapshot capture(const QMimeData* mime);
    // Which of the offered formats capture() reads, in the order read.
    static QStringList formatsToKeep(const QStringList& offered);

    // Nothing to give back: the clipboard was empty, secret or too large.
    bool isEmpty() const { return m_formats.isEmpty(); }
    bool wasSecret() const { return m_secret; }
    // The clipboard held more than maxBytes: nothing of it is kept.
    bool wasTooLarge() const { return m_tooLarge; }
    QStringList formats() const;
    QByteArray data(const QString& format) const;

    // A new QMimeData holding the kept formats, for QClipboard::setMimeData().
    QMimeData* toMimeData() const;

private:
    QList<QPair<QString, QByteArray>> m_formats;
    bool m_secret = false;
    bool m_tooLarge = false;
};
