/*
 * Turns an argument list into one line of compact JSON whose "args" array holds the strings, and
 * reads it back, refusing oversized, malformed or differently shaped input.
 */
#include "SingleInstance.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QByteArray SingleInstance::encodeMessage(const QStringList& arguments)
{
    QJsonObject object{{"args", QJsonArray::fromStringList(arguments)}};
    // Compact JSON has no newline of its own, so this one ends the message.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

bool SingleInstance::decodeMessage(const QByteArray& message, QStringList* arguments)
{
    if (message.size() > MaxMessageBytes)
        return false;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.trimmed(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue args = document.object().value("args");
    if (!args.isArray() || args.toArray().size() > MaxArguments)
        return false;
    QStringList result;
    for (const QJsonValue& value : args.toArray()) {
        if (!value.isString())
            return false;
        result << value.toString();
    }
    *arguments = result;
    return true;
}
