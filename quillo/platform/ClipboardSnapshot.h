#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

class QMimeData;

// What the user had on the clipboard, kept while a capture borrows it. Only the formats an
// application offers first-hand are kept: text, HTML, a URI list, one image format and custom
// types; not the image conversions the owner derives on request nor the selection protocol's own
// targets. Content a password manager marks as secret is never kept (a text of ours marked the same
// way, lent only to be pasted, is no secret: lentFormat); content over maxBytes is
// not kept at all (a part of it would be a different clipboard, e.g. an image's text without it).
class ClipboardSnapshot {
public:
    static constexpr qsizetype maxBytes = 32 * 1024 * 1024;
    static constexpr int maxFormats = 16;

    ClipboardSnapshot() = default;
    // Reads the kept formats of `mime` (null: an empty clipboard).
    static ClipboardSnapshot capture(const QMimeData* mime);
    // The same from the formats an owner offers and a reader of each one's data.
    static ClipboardSnapshot capture(const QStringList& offered, const std::function<QByteArray(const QString&)>& data);
    // Why a clipboard was not kept (None: it was, or there was nothing to keep).
    enum class Loss {
        None,
        TooLarge,     // the owner offered more than maxBytes
        NotAnswering, // the owner did not answer at all
        Stalled,      // the owner began handing its content over, then stopped
        TooSlow,      // the owner was still handing it over at the overall bound
    };
    // Nothing kept, for that reason.
    static ClipboardSnapshot lost(Loss loss);
    static ClipboardSnapshot ownerNotAnswering() { return lost(Loss::NotAnswering); }
    static ClipboardSnapshot tooLarge() { return lost(Loss::TooLarge); }
    // Which of the offered formats capture() reads, in the order read.
    static QStringList formatsToKeep(const QStringList& offered);

    // Nothing to give back: the clipboard was empty, secret or too large.
    bool isEmpty() const { return m_formats.isEmpty(); }
    bool wasSecret() const { return m_secret; }
    Loss loss() const { return m_loss; }
    // The clipboard held more than maxBytes: nothing of it is kept.
    bool wasTooLarge() const { return m_loss == Loss::TooLarge; }
    // The clipboard's owner did not answer: nothing of it is kept.
    bool ownerDidNotAnswer() const { return m_loss == Loss::NotAnswering; }
    // The password manager's mark: its value says whether the content is secret.
    static QString passwordHintFormat();
    // Our own mark beside it, on a text we lent the clipboard only to be pasted: no secret of the
    // user's. Neither mark is kept.
    static QString lentFormat();
    // Content offered as `offered`, whose password mark reads `hint`, is a password manager's secret.
    static bool isSecret(const QStringList& offered, const QByteArray& hint);
    QStringList formats() const;
    QByteArray data(const QString& format) const;

    // A new QMimeData holding the kept formats, for QClipboard::setMimeData().
    QMimeData* toMimeData() const;

private:
    QList<QPair<QString, QByteArray>> m_formats;
    bool m_secret = false;
    Loss m_loss = Loss::None;
};
