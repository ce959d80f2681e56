#pragma once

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
        connect(&paster, &TextPaster::textLeft, this, [this](const LeftTextRef& text, const LiveNotice& words) {
            left << text;
            append(QVariantList{words()});
        });
    }
    QList<LeftTextRef> left;
};
