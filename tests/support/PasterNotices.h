#pragma once

#include "ClipboardNotices.h"
#include "TextPaster.h"

#include <QList>
#include <QObject>
#include <QVariant>

// Every notice of a paster, plain or worded as it shows (here: at once), in the form of a
// QSignalSpy's list: at(i).at(0) is the i-th notice's text.
class PasterNotices : public QObject, public QList<QVariantList> {
public:
    explicit PasterNotices(TextPaster& paster)
    {
        connect(&paster, &TextPaster::notice, this, [this](const QString& text) { append(QVariantList{text}); });
        connect(&paster, &TextPaster::textLeft, this, [this](const TextNotice& notice) {
            left << notice.left;
            append(QVariantList{ClipboardNotices::said(notice).words});
        });
    }
    QList<LeftTextRef> left;
};
