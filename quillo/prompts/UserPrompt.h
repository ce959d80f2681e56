#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUuid>
#include <optional>

// A named instruction sent to the backend with the selected text.
struct UserPrompt {
    QUuid id = QUuid::createUuid();
    QString title;
    QString description; // the instruction
    QString symbolName;  // icon key (an SF Symbols name, mapped to a bundled SVG)

    UserPrompt() = default;
    UserPrompt(const QString& titleText, const QString& instruction, const QString& symbol,
        const QUuid& promptId = QUuid::createUuid())
        : id(promptId)
        , title(titleText)
        , description(instruction)
        , symbolName(symbol)
    {
    }

    bool operator==(const UserPrompt&) const = default;

    // Stored form: {"id": "UPPER-CASE-UUID", "title", "description", "symbolName"}; all four
    // required, other keys ignored.
    QJsonObject toJson() const;
    static std::optional<UserPrompt> fromJson(const QJsonObject& object);

    // The whole list as one JSON array text; nothing when any element is unreadable.
    static QByteArray encodeList(const QList<UserPrompt>& prompts);
    static std::optional<QList<UserPrompt>> decodeList(const QByteArray& json);

    // The 24 built-in prompts, each with a fresh id.
    static QList<UserPrompt> defaultPrompts();
};
