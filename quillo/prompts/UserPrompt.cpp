/*
 * Converts user prompts to and from their stored JSON form and supplies the built-in list. toJson
 * and fromJson handle a single object, while encodeList and decodeList wrap them for one compact
 * JSON array. decodeList is all-or-nothing: one unreadable element makes the whole result empty,
 * so a caller either gets every prompt or none. Stored ids are written as bare upper-case UUID
 * text, and fromJson takes only that bare 36-character shape, checked by hand before QUuid parses
 * it. defaultPrompts builds fresh UserPrompt values from the static table, each with a new id from
 * the constructor's default argument.
 */
#include "UserPrompt.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One row of the built-in table, as UTF-8 C strings that defaultPrompts turns into QStrings; the
// symbol string becomes the prompt's symbolName.
struct BuiltIn {
    const char* title;
    const char* instruction;
    const char* symbol;
};

// Entries 5, 7 and 16 carry the typographic apostrophe (U+2019) on purpose.
const BuiltIn kBuiltIns[] = {
    {"Fix Grammar",
        "Correct any grammar or spelling issues in the text below. If the text is in a non-English language, detect it first and keep the text in that language. Do not translate or alter meaning. Return only the corrected text.",
        "character.cursor.ibeam"},
    {"Improve Writing",
        "Refine the text for clarity, conciseness, and impact. Retain the original tone and language, correcting any errors without changing the meaning. Return the improved text only.",
        "wand.and.stars.inverse"},
    {"Convert to Bullet Points",
        "Turn the text below into clear bullet points. Highlight key ideas, keeping the original language and meaning. Return the bullet-pointed list without extra commentary.",
        "list.bullet"},
    {"Summarize",
        "Provide a concise summary covering the main points of the text below. If the text is in a non-English language, keep it in that language. Avoid unnecessary details. Return only the summary. Make sure to make it shorter!",
        "bolt"},
    {"Explain this",
        "Explain the text below in a straightforward, intuitive way. If it\u2019s non-English, keep it that way and simply clarify meaning without translating. Return only the explanation.",
        "questionmark"},
    {"Make Shorter",
        "Condense the text below into a shorter version, focusing on essential points. If the text is in another language, keep it in that language. Do not alter the meaning.",
        "text.alignleft"},
    {"Translate to English",
        "Translate the text below into English, preserving the meaning, tone, and context. If it\u2019s only a few words, provide a direct translation. Return only the English text.",
        "flag"},
    {"Piyin to Chinese Characters",
        "Convert the Pinyin text below into simplified Chinese characters accurately. Preserve intended meaning and avoid traditional characters. Return only the converted text.",
        "flag"},
    {"Translate to Chinese",
        "Translate the text below into simplified Chinese characters, preserving meaning, tone, and context. Avoid traditional characters. Return only the Chinese text.",
        "flag"},
    {"Translate to German",
        "Translate the text below into German accurately, keeping the tone and meaning. Return only the German translation.",
        "flag"},
    {"Translate to Spanish",
        "Translate the text below into Spanish accurately, preserving context and tone. Return only the Spanish translation.",
        "flag"},
    {"Change to Markdown",
        "Convert the text below into valid Markdown format with headings, lists, and emphasis where appropriate. Return only the Markdown output.",
        "textformat"},
    {"Change to Casual",
        "Rewrite the text below with a friendly, conversational tone. If the text is non-English, keep it that way but correct obvious errors. Return only the revised text.",
        "bubble.left"},
    {"Decline this Mail",
        "Craft a polite, friendly email to decline the message below. Maintain respect and clarity. Return only the declination email text.",
        "envelope.open"},
    {"Write Alternatives",
        "Provide ten distinct rephrasings of the text below. Each alternative should preserve the original meaning but vary the wording. Return only the ten versions.",
        "square.3.layers.3d.down.forward"},
    {"Write TLDR",
        "Extract the text\u2019s essential facts into up to seven bullet points with relevant emojis. Add a single-sentence summary at the end. Return only the bullet points and summary.",
        "list.bullet"},
    {"Find Synonyms",
        "List synonyms for the given word without duplicates or explanations. Exclude the original word. Return only the synonyms as a list.",
        "arrow.left.and.line.vertical.and.arrow.right"},
    {"Translate to French",
        "Translate the text below into French accurately, preserving meaning, tone, and context. Return only the French text.",
        "flag"},
    {"Translate to Italian",
        "Translate the text below into Italian accurately, preserving meaning, tone, and context. Return only the Italian text.",
        "flag"},
    {"Translate to Portuguese",
        "Translate the text below into Portuguese accurately, preserving meaning, tone, and context. Return only the Portuguese text.",
        "flag"},
    {"Translate to Japanese",
        "Translate the text below into Japanese correctly, preserving meaning and tone. Return only the Japanese text.",
        "flag"},
    {"Rewrite in Active Voice",
        "Rewrite the text below in active voice while retaining the original meaning and language. Return only the revised text.",
        "arrow.forward.circle"},
    {"Make More Persuasive",
        "Rewrite the text below to be more persuasive and compelling while maintaining accuracy and professionalism. Strengthen arguments, add impact, and enhance credibility. Return only the revised text.",
        "person.2.wave.2"},
    {"Make More Selling",
        "Transform the text into compelling sales copy that drives action. Highlight benefits, create urgency, and include persuasive calls-to-action while maintaining professionalism. Return only the sales-optimized text.",
        "cart.circle"},
};

// QUuid::fromString also takes braced forms; the stored form is the bare 36-character text.
// Checked by hand: a long list has thousands of ids.
bool isBareUuidText(const QString& text)
{
    // The shape accepted is 36 characters with hyphens at exactly 8, 13, 18 and 23 and hex digits
    // of either case elsewhere. A braced id is 38 characters long and fails here, even though
    // QUuid::fromString would take it.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text.at(i).unicode();
        // A hyphen anywhere else, or a missing hyphen at these places, fails the check on the
        // first bad character.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != u'-')
                return false;
        } else if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'))) {
            return false;
        }
    }
    // Reached only after all 36 positions pass, so QUuid::fromString gets text it can parse.
    return true;
}

} // namespace

QJsonObject UserPrompt::toJson() const
{
    // Written without braces and upper-cased to match the documented "UPPER-CASE-UUID" stored
    // form. isBareUuidText accepts either case, so lower-case ids written elsewhere still load.
    return QJsonObject{{QStringLiteral("id"), id.toString(QUuid::WithoutBraces).toUpper()},
        {QStringLiteral("title"), title}, {QStringLiteral("description"), description},
        {QStringLiteral("symbolName"), symbolName}};
}

std::optional<UserPrompt> UserPrompt::fromJson(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("id"));
    const QJsonValue title = object.value(QStringLiteral("title"));
    const QJsonValue description = object.value(QStringLiteral("description"));
    const QJsonValue symbolName = object.value(QStringLiteral("symbolName"));
    // All four keys must hold strings. A missing key gives an undefined value, which fails
    // isString, so the object is refused; any extra keys are never looked at.
    if (!id.isString() || !title.isString() || !description.isString() || !symbolName.isString())
        return std::nullopt;
    // Checked before parsing so that only the bare form is accepted. An id that QUuid could still
    // read in another shape is refused as well.
    if (!isBareUuidText(id.toString()))
        return std::nullopt;
    // The four-argument constructor keeps the stored id rather than drawing a fresh one, so ids
    // survive a save and load round trip.
    return UserPrompt(title.toString(), description.toString(), symbolName.toString(),
        QUuid::fromString(id.toString()));
}

QByteArray UserPrompt::encodeList(const QList<UserPrompt>& prompts)
{
    QJsonArray array;
    for (const UserPrompt& prompt : prompts)
        array.append(prompt.toJson());
    // Compact output has no indentation or newlines, which keeps a long list small. An empty list
    // encodes as "[]", and decodeList turns that back into an empty list rather than nothing.
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

std::optional<QList<UserPrompt>> UserPrompt::decodeList(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error, or a top-level value that is not an array (an object, say), refuses the whole
    // input.
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    QList<UserPrompt> prompts;
    for (const QJsonValue& element : document.array()) {
        // A non-object element, such as a bare string or number, refuses the list instead of being
        // skipped. UserPromptsManager::readStored treats that as an unreadable entry and then
        // shows the built-ins.
        if (!element.isObject())
            return std::nullopt;
        const std::optional<UserPrompt> prompt = fromJson(element.toObject());
        // One invalid prompt discards all the ones already decoded, keeping the all-or-nothing
        // rule.
        if (!prompt)
            return std::nullopt;
        prompts.append(*prompt);
    }
    // The order of the array is kept, so promptWithTitle's "first in list order" follows the
    // stored order.
    return prompts;
}

QList<UserPrompt> UserPrompt::defaultPrompts()
{
    QList<UserPrompt> prompts;
    // Reserved to the table's size, since exactly one prompt is appended per entry.
    prompts.reserve(int(std::size(kBuiltIns)));
    // No id is passed, so each prompt takes QUuid::createUuid from the constructor default. Two
    // calls therefore give the same titles and instructions with different ids, and the results do
    // not compare equal.
    for (const BuiltIn& entry : kBuiltIns)
        prompts.append(UserPrompt(QString::fromUtf8(entry.title), QString::fromUtf8(entry.instruction),
            QString::fromUtf8(entry.symbol)));
    return prompts;
}
