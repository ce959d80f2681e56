/*
 * Turns the page's messages into the bridge's signals and keeps one copy of the text, shared by
 * both directions. Quillo's text comes in through setText and goes to the page as textSet. The
 * page's edits come back through postMessage as textDidChange and update the same copy. pageReady
 * hands the page that copy, together with the background, when its channel comes up.
 */
#include "EditorBridge.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

EditorBridge::EditorBridge(const QString& background, QObject* parent)
    : QObject(parent)
    , m_background(background)
{
}

void EditorBridge::setText(const QString& text)
{
    // Stored before the signal, so a page whose channel comes up later still gets this text from
    // pageReady.
    m_text = text;
    emit textSet(text);
}

QVariantMap EditorBridge::pageReady()
{
    m_pageReady = true;
    emit loaded();
    return QVariantMap{{QStringLiteral("text"), m_text}, {QStringLiteral("background"), m_background}};
}

void EditorBridge::postMessage(const QString& name, const QJsonValue& body)
{
    // Any message whose body is not a string is dropped without a signal.
    if (!body.isString())
        return;
    const QString text = body.toString();
    if (name == QLatin1String("keyboard") && text.startsWith(QLatin1String("key:"))) {
        // "key:shift:Tab" gives rest "shift:Tab", colon 5, key "Tab" with shift; "key::Tab" gives
        // colon 0, key "Tab" without shift.
        const QString rest = text.mid(4); // "shift:<key>" or ":<key>"
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        emit strayKey(rest.mid(colon + 1), rest.left(colon) == QLatin1String("shift"));
        return;
    }
    if (name == QLatin1String("keyboard")) {
        if (text == QLatin1String("escape"))
            emit escapePressed();
        else if (text == QLatin1String("next") || text == QLatin1String("previous"))
            emit focusOut(text == QLatin1String("next"));
        return;
    }
    if (name == QLatin1String("sized")) {
        // A body that is not valid JSON yields an empty object, so the size and button come out as
        // zeros.
        const QJsonObject report = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonArray b = report.value("button").toArray();
        const QJsonArray c = report.value("colour").toArray();
        // Fewer than three components give an invalid colour.
        const QColor colour = c.size() >= 3 ? QColor(c.at(0).toInt(), c.at(1).toInt(), c.at(2).toInt()) : QColor();
        emit sized(QSize(report.value("w").toInt(), report.value("h").toInt()),
            QRectF(b.at(0).toDouble(), b.at(1).toDouble(), b.at(2).toDouble(), b.at(3).toDouble()), colour);
        return;
    }
    if (name == QLatin1String("textDidChange")) {
        // Kept so that a later pageReady returns the edited text, not the last text Quillo sent.
        m_text = text;
        emit textDidChange(text);
    } else if (name == QLatin1String("copyText")) {
        emit copyText(text);
    }
}
