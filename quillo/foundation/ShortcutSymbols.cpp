/*
 * Converts shortcuts between the stored symbol arrays, Qt keys, X keysyms and display names, all
 * through one key table built on first use. Every lookup goes through index(), which maps a Qt key
 * and each lower-cased token or alias to the same table entry. check() rules on an array, and
 * shortcutFromArray() uses check() before it builds a shortcut. The two stored arrays are read by
 * walk() instead, which keeps the last key it sees and accepts only the keys its reader allows,
 * logging each step under the shortcuts category.
 */
#include "ShortcutSymbols.h"

#include "Logging.h"

#include <QHash>
#include <QSet>
#include <Qt>
#include <vector>

namespace ShortcutSymbols {
namespace {

// One row of the key table; the Qt key and the token are the two ways in, and keysym and name are
// what callers ask for.
struct KeyInfo {
    int qtKey;
    quint32 keysym; // X keysym values are fixed by the protocol; no X header needed for them
    QString token;  // canonical spelling
    QString name;   // as a person reads it
    QStringList aliases;
};

// Builds 26 letters, 10 digits, 11 punctuation keys, 16 named keys and F1 to F24. Letters take the
// lower-case keysym and an upper-case token, so Key_A stores "A" and has keysym 'a'.
std::vector<KeyInfo> buildKeys()
{
    std::vector<KeyInfo> keys;
    for (int i = 0; i < 26; ++i) {
        const QString letter(QChar('A' + i));
        keys.push_back({Qt::Key_A + i, quint32('a' + i), letter, letter, {}});
    }
    for (int i = 0; i < 10; ++i) {
        const QString digit(QChar('0' + i));
        keys.push_back({Qt::Key_0 + i, quint32('0' + i), digit, digit, {}});
    }
    // Qt key values and Latin-1 keysyms of these equal their ASCII codes.
    for (const char c : {'\\', '`', ',', '=', '-', '.', '\'', ';', '/', '[', ']'}) {
        const QString text(QChar::fromLatin1(c));
        keys.push_back({int(c), quint32(c), text, text, {}});
    }
    // The name is added to the aliases so the spelling a person reads also reads back, e.g. "Page
    // Up" finds Key_PageUp through "page up".
    const auto add =
        [&keys](int qtKey, quint32 keysym, const QString& token, const QString& name, QStringList aliases) {
        aliases << name;
        keys.push_back({qtKey, keysym, token, name, aliases});
    };
    add(Qt::Key_Space, 0x20, QStringLiteral("SPACE"), QStringLiteral("Space"),
        {QStringLiteral("spacebar"), QStringLiteral("␣")});
    add(Qt::Key_Tab, 0xff09, QStringLiteral("TAB"), QStringLiteral("Tab"), {QStringLiteral("⇥")});
    add(Qt::Key_Return, 0xff0d, QStringLiteral("↩"), QStringLiteral("Return"),
        {QStringLiteral("enter"), QStringLiteral("⏎"), QStringLiteral("⌅")});
    add(Qt::Key_Backspace, 0xff08, QStringLiteral("⌫"), QStringLiteral("Backspace"), {});
    add(Qt::Key_Delete, 0xffff, QStringLiteral("⌦"), QStringLiteral("Delete"), {QStringLiteral("del")});
    add(Qt::Key_Escape, 0xff1b, QStringLiteral("ESC"), QStringLiteral("Esc"),
        {QStringLiteral("escape"), QStringLiteral("⎋")});
    add(Qt::Key_Left, 0xff51, QStringLiteral("←"), QStringLiteral("Left"), {});
    add(Qt::Key_Up, 0xff52, QStringLiteral("↑"), QStringLiteral("Up"), {});
    add(Qt::Key_Right, 0xff53, QStringLiteral("→"), QStringLiteral("Right"), {});
    add(Qt::Key_Down, 0xff54, QStringLiteral("↓"), QStringLiteral("Down"), {});
    add(Qt::Key_Home, 0xff50, QStringLiteral("HOME"), QStringLiteral("Home"), {QStringLiteral("↖")});
    add(Qt::Key_End, 0xff57, QStringLiteral("END"), QStringLiteral("End"), {QStringLiteral("↘")});
    add(Qt::Key_PageUp, 0xff55, QStringLiteral("PAGEUP"), QStringLiteral("Page Up"),
        {QStringLiteral("pgup"), QStringLiteral("⇞")});
    add(Qt::Key_PageDown, 0xff56, QStringLiteral("PAGEDOWN"), QStringLiteral("Page Down"),
        {QStringLiteral("pgdown"), QStringLiteral("⇟")});
    add(Qt::Key_Insert, 0xff63, QStringLiteral("INSERT"), QStringLiteral("Insert"), {QStringLiteral("ins")});
    for (int i = 0; i < 24; ++i) {
        const QString f = QStringLiteral("F%1").arg(i + 1);
        // F1 is keysym 0xffbe and each later F key is one higher; holdKeyName reads that same
        // range back.
        keys.push_back({Qt::Key_F1 + i, quint32(0xffbe + i), f, f, {}});
    }
    return keys;
}

// byLowerToken keys are lower-cased, so lookups are case-free; a spelling that repeats, such as a
// token equal to its name ("SPACE" and "Space"), only overwrites the same entry.
struct Index {
    std::vector<KeyInfo> keys = buildKeys();
    QHash<int, const KeyInfo*> byQtKey;
    QHash<QString, const KeyInfo*> byLowerToken;
    Index()
    {
        // The stored pointers point into keys, which is filled by its initializer before this body
        // runs and never resized afterwards, so they stay valid for the Index's lifetime.
        for (const KeyInfo& info : keys) {
            byQtKey.insert(info.qtKey, &info);
            byLowerToken.insert(info.token.toLower(), &info);
            for (const QString& alias : info.aliases)
                byLowerToken.insert(alias.toLower(), &info);
        }
    }
};

const Index& index()
{
    // A function-local static: the table is built once, on the first lookup, and C++ makes that
    // first construction thread-safe.
    static const Index instance;
    return instance;
}

// The keys each stored array may name. Tokens are read through the one shared table, in any
// spelling and case; only the key set differs between the two readers.
QList<int> promptPickerKeys()
{
    QList<int> keys;
    for (int i = 0; i < 26; ++i)
        keys << Qt::Key_A + i;
    for (int i = 0; i < 10; ++i)
        keys << Qt::Key_0 + i;
    for (const char c : {'\\', '`', ',', '=', '-', '.', '\'', ';', '/', '[', ']'})
        keys << int(c);
    keys << Qt::Key_Return << Qt::Key_Space << Qt::Key_Tab;
    return keys;
}

QList<int> pushToTalkKeys()
{
    QList<int> keys;
    for (int i = 0; i < 26; ++i)
        keys << Qt::Key_A + i;
    keys << Qt::Key_Left << Qt::Key_Right << Qt::Key_Down << Qt::Key_Up << Qt::Key_Return << Qt::Key_Backspace
         << Qt::Key_Tab << Qt::Key_Space;
    return keys;
}

const char* addedModifierLine(ShortcutModifier modifier)
{
    // Shift has no case of its own that returns; its line is returned after the switch.
    switch (modifier) {
    case ShortcutModifier::Command:
        return "DEBUG: Added command modifier";
    case ShortcutModifier::Option:
        return "DEBUG: Added option modifier";
    case ShortcutModifier::Control:
        return "DEBUG: Added control modifier";
    case ShortcutModifier::Shift:
        break;
    }
    return "DEBUG: Added shift modifier";
}

// Key symbols are names of keys, never the user's text: the walk may show them.
TableWalk walk(const QStringList& symbols, const QSet<int>& keys)
{
    // Each element either adds a modifier flag or replaces the current key. For ["⌃", "⌥", "K"]
    // with the prompt-picker keys, Control and Option are set, K maps to Key_K, and the log shows
    // "Ctrl+Alt+K". For ["⌘", "K", "F5"], F5 is not a prompt-picker key, so the key ends as
    // nullopt even though K was accepted, while Command stays set.
    qCDebug(lcShortcuts).noquote() << "Converting the shortcut array" << symbols.join(QLatin1Char(' '));
    TableWalk result;
    QString keySymbol;
    for (const QString& symbol : symbols) {
        qCDebug(lcShortcuts).noquote() << "DEBUG: Processing symbol:" << symbol;
        if (const auto modifier = modifierForSymbol(symbol)) {
            result.modifiers |= *modifier;
            qCDebug(lcShortcuts) << addedModifierLine(*modifier);
            continue;
        }
        const std::optional<int> key = keyForToken(symbol);
        result.key = key && keys.contains(*key) ? key : std::nullopt;
        // The last key element as it was spelled in the array, not its canonical token; only the
        // final log line uses it.
        keySymbol = symbol;
        qCDebug(lcShortcuts).noquote() << "DEBUG: Mapped key symbol " + symbol + " to"
                                       << (result.key ? QString::number(*result.key) : QStringLiteral("nil"));
    }
    // Without a key the caller still gets the modifiers collected so far.
    if (!result.key) {
        qCDebug(lcShortcuts) << "DEBUG: Failed to create shortcut - no valid key found";
        return result;
    }
    QStringList parts;
    for (const ShortcutModifier modifier : modifierOrder()) {
        if (result.modifiers.testFlag(modifier))
            parts << modifierName(modifier);
    }
    parts << keySymbol;
    qCDebug(lcShortcuts).noquote() << "DEBUG: Created shortcut:" << parts.join(QLatin1Char('+'));
    return result;
}

QStringList tokensOf(const QList<int>& keys)
{
    QStringList tokens;
    for (const int key : keys)
        tokens << tokenForKey(key);
    return tokens;
}

} // namespace

const QList<ShortcutModifier>& modifierOrder()
{
    // ⌃ ⌥ ⇧ ⌘ order; writing and displaying both follow it whatever order the flags were set in.
    static const QList<ShortcutModifier> order{ShortcutModifier::Control, ShortcutModifier::Option,
        ShortcutModifier::Shift, ShortcutModifier::Command};
    return order;
}

QString modifierSymbol(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::Command:
        return QStringLiteral("⌘");
    case ShortcutModifier::Option:
        return QStringLiteral("⌥");
    case ShortcutModifier::Control:
        return QStringLiteral("⌃");
    case ShortcutModifier::Shift:
        return QStringLiteral("⇧");
    }
    // Reached only for a value outside the four enumerators.
    return {};
}

std::optional<ShortcutModifier> modifierForSymbol(const QString& symbol)
{
    for (const ShortcutModifier modifier : modifierOrder()) {
        if (symbol == modifierSymbol(modifier))
            return modifier;
    }
    return std::nullopt;
}

QString modifierName(ShortcutModifier modifier)
{
    switch (modifier) {
    case ShortcutModifier::Command:
        return QStringLiteral("Super");
    case ShortcutModifier::Option:
        return QStringLiteral("Alt");
    case ShortcutModifier::Control:
        return QStringLiteral("Ctrl");
    case ShortcutModifier::Shift:
        return QStringLiteral("Shift");
    }
    return {};
}

std::optional<int> keyForToken(const QString& token)
{
    // Any spelling maps case-free: "return", "ENTER" and "↩" all give Key_Return.
    const KeyInfo* info = index().byLowerToken.value(token.toLower());
    return info ? std::optional<int>(info->qtKey) : std::nullopt;
}

QString tokenForKey(int qtKey)
{
    const KeyInfo* info = index().byQtKey.value(qtKey);
    return info ? info->token : QString();
}

quint32 keysymForKey(int qtKey)
{
    const KeyInfo* info = index().byQtKey.value(qtKey);
    return info ? info->keysym : 0;
}

QString keyName(int qtKey)
{
    const KeyInfo* info = index().byQtKey.value(qtKey);
    return info ? info->name : QString();
}

QStringList shortcutToArray(const Shortcut& shortcut)
{
    // Always writes the canonical token with modifiers in modifierOrder, so ["K", "⌥", "⌃"] read
    // and written back becomes ["⌃", "⌥", "K"]. A key without a token yields an empty array.
    qCDebug(lcShortcuts).noquote() << "Full description: " + displayText(shortcut);
    const QString token = tokenForKey(shortcut.key);
    if (token.isEmpty())
        return {};
    QStringList symbols;
    for (const ShortcutModifier modifier : modifierOrder()) {
        if (shortcut.modifiers.testFlag(modifier))
            symbols << modifierSymbol(modifier);
    }
    symbols << token;
    qCDebug(lcShortcuts).noquote() << "Parsed shortcut array: " + symbols.join(QLatin1Char(' '));
    return symbols;
}

QStringList displayParts(const Shortcut& shortcut)
{
    const QString name = keyName(shortcut.key);
    if (name.isEmpty())
        return {};
    QStringList parts;
    for (const ShortcutModifier modifier : modifierOrder()) {
        if (shortcut.modifiers.testFlag(modifier))
            parts << modifierName(modifier);
    }
    parts << name;
    return parts;
}

QString displayText(const Shortcut& shortcut) { return displayParts(shortcut).join(QLatin1Char('+')); }

bool isFnArray(const QStringList& symbols) { return symbols == QStringList{Fn}; }

ArrayProblem check(const QStringList& symbols)
{
    // ["fn"] is accepted before the loop because "fn" is no key token and would otherwise be
    // UnknownSymbol. The loop stops at the first unknown element; after it, ["⌃", "A", "B"] is
    // SeveralKeys, ["⌃"] is NoKey and ["A"] is NoModifier.
    if (symbols.isEmpty())
        return ArrayProblem::Empty;
    if (isFnArray(symbols))
        return ArrayProblem::Valid;
    int keys = 0;
    bool modifier = false;
    for (const QString& symbol : symbols) {
        if (modifierForSymbol(symbol))
            modifier = true;
        else if (keyForToken(symbol))
            ++keys;
        else
            return ArrayProblem::UnknownSymbol;
    }
    if (keys == 0)
        return ArrayProblem::NoKey;
    if (keys > 1)
        return ArrayProblem::SeveralKeys;
    return modifier ? ArrayProblem::Valid : ArrayProblem::NoModifier;
}

QString problemText(ArrayProblem problem)
{
    switch (problem) {
    case ArrayProblem::Valid:
        return {};
    case ArrayProblem::Empty:
        return QStringLiteral("Press a key combination");
    case ArrayProblem::UnknownSymbol:
        return QStringLiteral("This key can't be used in a shortcut");
    case ArrayProblem::NoKey:
        return QStringLiteral("Add a key to the modifiers");
    case ArrayProblem::SeveralKeys:
        return QStringLiteral("Use only one key besides the modifiers");
    case ArrayProblem::NoModifier:
        return QStringLiteral("Add Ctrl, Alt, Shift or Super to the key");
    }
    return {};
}

std::optional<Shortcut> shortcutFromArray(const QStringList& symbols)
{
    // Checking first means every non-modifier element is a known token, so dereferencing
    // keyForToken below cannot hit nullopt; the fn array is valid for check() but has no Shortcut,
    // hence the separate test.
    if (isFnArray(symbols) || check(symbols) != ArrayProblem::Valid)
        return std::nullopt;
    Shortcut shortcut;
    for (const QString& symbol : symbols) {
        if (const auto modifier = modifierForSymbol(symbol))
            shortcut.modifiers |= *modifier;
        else
            shortcut.key = *keyForToken(symbol);
    }
    return shortcut;
}

TableWalk walkPromptPickerArray(const QStringList& symbols)
{
    // Each reader's allowed set is built once, on its first call.
    static const QList<int> list = promptPickerKeys();
    static const QSet<int> keys(list.begin(), list.end());
    return walk(symbols, keys);
}

TableWalk walkPushToTalkArray(const QStringList& symbols)
{
    static const QList<int> list = pushToTalkKeys();
    static const QSet<int> keys(list.begin(), list.end());
    return walk(symbols, keys);
}

QStringList promptPickerTokens() { return tokensOf(promptPickerKeys()); }
QStringList pushToTalkTokens() { return tokensOf(pushToTalkKeys()); }

QString holdKeyName(quint32 keysym)
{
    switch (keysym) {
    case 0xffe3:
        return QStringLiteral("Left Ctrl");
    case RightControlKeysym:
        return QStringLiteral("Right Ctrl");
    case 0xffe9:
        return QStringLiteral("Left Alt");
    case 0xffea:
        return QStringLiteral("Right Alt");
    case 0xfe03:
        return QStringLiteral("AltGr");
    case 0xffeb:
        return QStringLiteral("Left Super");
    case 0xffec:
        return QStringLiteral("Right Super");
    case 0xffe1:
        return QStringLiteral("Left Shift");
    case 0xffe2:
        return QStringLiteral("Right Shift");
    case 0xff67:
        return QStringLiteral("Menu");
    case 0xffe5:
        return QStringLiteral("Caps Lock");
    }
    // F1 to F35 by the same 0xffbe base the table uses. Anything else falls back to hex, e.g. 0x61
    // gives "key 0x61".
    if (keysym >= 0xffbe && keysym < 0xffbe + 35)
        return QStringLiteral("F%1").arg(keysym - 0xffbe + 1);
    return QStringLiteral("key 0x%1").arg(keysym, 0, 16);
}

} // namespace ShortcutSymbols
