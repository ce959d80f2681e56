/*
 * Builds the table of declarable languages once from a static list of code and English name pairs,
 * and answers lookups by name. supportedLanguages() turns the list into QStrings on its first
 * call. codesByName() inverts that result into a name-to-code hash, also built once, and the name
 * check and code lookup both go through it. Function-local statics give one-time, thread-safe
 * initialization under C++11.
 */
#include "SupportedLanguages.h"

#include <QHash>

namespace {

// Each row is {code, name}. The row order is the order that supportedLanguageNames() returns.
// Codes are two or three letters.
const char* const kLanguages[][2] = {
    {"en", "English"},
    {"zh", "Chinese"},
    {"de", "German"},
    {"es", "Spanish"},
    {"ru", "Russian"},
    {"ko", "Korean"},
    {"fr", "French"},
    {"ja", "Japanese"},
    {"pt", "Portuguese"},
    {"tr", "Turkish"},
    {"pl", "Polish"},
    {"ca", "Catalan"},
    {"nl", "Dutch"},
    {"ar", "Arabic"},
    {"sv", "Swedish"},
    {"it", "Italian"},
    {"id", "Indonesian"},
    {"hi", "Hindi"},
    {"fi", "Finnish"},
    {"vi", "Vietnamese"},
    {"he", "Hebrew"},
    {"uk", "Ukrainian"},
    {"el", "Greek"},
    {"ms", "Malay"},
    {"cs", "Czech"},
    {"ro", "Romanian"},
    {"da", "Danish"},
    {"hu", "Hungarian"},
    {"ta", "Tamil"},
    {"no", "Norwegian"},
    {"th", "Thai"},
    {"ur", "Urdu"},
    {"hr", "Croatian"},
    {"bg", "Bulgarian"},
    {"lt", "Lithuanian"},
    {"la", "Latin"},
    {"mi", "Maori"},
    {"ml", "Malayalam"},
    {"cy", "Welsh"},
    {"sk", "Slovak"},
    {"te", "Telugu"},
    {"fa", "Persian"},
    {"lv", "Latvian"},
    {"bn", "Bengali"},
    {"sr", "Serbian"},
    {"az", "Azerbaijani"},
    {"sl", "Slovenian"},
    {"kn", "Kannada"},
    {"et", "Estonian"},
    {"mk", "Macedonian"},
    {"br", "Breton"},
    {"eu", "Basque"},
    {"is", "Icelandic"},
    {"hy", "Armenian"},
    {"ne", "Nepali"},
    {"mn", "Mongolian"},
    {"bs", "Bosnian"},
    {"kk", "Kazakh"},
    {"sq", "Albanian"},
    {"sw", "Swahili"},
    {"gl", "Galician"},
    {"mr", "Marathi"},
    {"pa", "Punjabi"},
    {"si", "Sinhala"},
    {"km", "Khmer"},
    {"sn", "Shona"},
    {"yo", "Yoruba"},
    {"so", "Somali"},
    {"af", "Afrikaans"},
    {"oc", "Occitan"},
    {"ka", "Georgian"},
    {"be", "Belarusian"},
    {"tg", "Tajik"},
    {"sd", "Sindhi"},
    {"gu", "Gujarati"},
    {"am", "Amharic"},
    {"yi", "Yiddish"},
    {"lo", "Lao"},
    {"uz", "Uzbek"},
    {"fo", "Faroese"},
    {"ht", "Haitian Creole"},
    {"ps", "Pashto"},
    {"tk", "Turkmen"},
    {"nn", "Nynorsk"},
    {"mt", "Maltese"},
    {"sa", "Sanskrit"},
    {"lb", "Luxembourgish"},
    {"my", "Myanmar"},
    {"bo", "Tibetan"},
    {"tl", "Tagalog"},
    {"mg", "Malagasy"},
    {"as", "Assamese"},
    {"tt", "Tatar"},
    {"haw", "Hawaiian"},
    {"ln", "Lingala"},
    {"ha", "Hausa"},
    {"ba", "Bashkir"},
    {"jw", "Javanese"},
    {"su", "Sundanese"},
    {"yue", "Cantonese"},
};

const QHash<QString, QString>& codesByName()
{
    // The hash is built from supportedLanguages() rather than from kLanguages, so both tables hold
    // the same strings. If a name appeared twice, only the code of its last row would remain,
    // because insert replaces the earlier value.
    static const QHash<QString, QString> table = [] {
        QHash<QString, QString> result;
        for (const auto& [code, name] : supportedLanguages())
            result.insert(name, code);
        return result;
    }();
    return table;
}

} // namespace

const QList<QPair<QString, QString>>& supportedLanguages()
{
    // Latin-1 conversion is enough, since every row is plain ASCII.
    static const QList<QPair<QString, QString>> table = [] {
        QList<QPair<QString, QString>> result;
        for (const auto& entry : kLanguages)
            result.append({QString::fromLatin1(entry[0]), QString::fromLatin1(entry[1])});
        return result;
    }();
    return table;
}

// Copies the names into a new list on every call.
QStringList supportedLanguageNames()
{
    QStringList names;
    for (const auto& entry : supportedLanguages())
        names << entry.second;
    return names;
}

// Matching is exact and case-sensitive: "english" is not found, only "English".
bool isSupportedLanguageName(const QString& name) { return codesByName().contains(name); }

// QHash::value returns a default-constructed QString for an absent key, so an unknown name such as
// "Klingon" gives an empty code.
QString languageCodeForName(const QString& name) { return codesByName().value(name); }
