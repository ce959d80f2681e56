#include "EditorBridge.h"

EditorBridge::EditorBridge(const QString& background, QObject* parent)
    : QObject(parent)
    , m_background(background)
{
}

void EditorBridge::setText(const QString& text)
{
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
    if (!body.isString())
        return;
    const QString text = body.toString();
    if (name == QLatin1String("keyboard") && text.startsWith(QLatin1String("key:"))) {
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
        const QStringList parts = text.split(QLatin1Char('x'));
        if (parts.size() == 2)
            emit sized(QSize(parts.at(0).toInt(), parts.at(1).toInt()));
        return;
    }
    if (name == QLatin1String("textDidChange")) {
        m_text = text;
        emit textDidChange(text);
    } else if (name == QLatin1String("copyText")) {
        emit copyText(text);
    }
}
