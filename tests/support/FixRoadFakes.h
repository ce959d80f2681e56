#pragma once

#include "Analytics.h"
#include "Paster.h"
#include "WindowContextSource.h"

#include <QObject>
#include <QStringList>
#include <QTimer>

// Fakes of what the picker and the text-fix road reach through interfaces: the analytics client,
// the paster and the window-context walk. Each records what it was asked.

class RecordingAnalytics final : public Analytics {
public:
    void setup(const QString&) override {}
    void capture(const QString& event, const QVariantMap&, const QVariantMap&, const QVariantMap&,
        const QVariantMap&) override
    {
        events << event;
    }
    void identify(const QString&, const QVariantMap&, const QVariantMap&) override {}

    QStringList events;
};

// Answers every paste with `outcome`, from the event loop as the real paster does.
class FakePaster final : public QObject, public Paster {
public:
    struct Paste {
        QString text;
        QString selection;
        quint64 window = 0;
    };

    void pasteBack(const QString& text, const QString& selection, const WindowInfo& source, Done done,
        quint64 = 0) override
    {
        pastes.append({text, selection, source.id});
        QTimer::singleShot(0, this, [done, answer = outcome] {
            if (done)
                done(answer, {});
        });
    }
    void copyToClipboard(const QString& text) override { copies << text; }

    QList<Paste> pastes;
    QStringList copies;
    Outcome outcome = Outcome::Pasted;
};

// Keeps every walk's answer for the test to give.
class FakeContextSource final : public WindowContextSource {
public:
    void collectMessages(const WindowInfo& source, Done done) override
    {
        sources << source.id;
        walks << done;
    }

    static Records records(const QStringList& texts)
    {
        Records list;
        for (const QString& text : texts) {
            AccessibilityElementInfo record;
            record.text = text;
            list << record;
        }
        return list;
    }

    QList<quint64> sources;
    QList<Done> walks;
};
