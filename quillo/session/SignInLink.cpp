/*
 * Parses a sign-in link by checking, in order, its length, URL validity, scheme and host, and then
 * pulling the two tokens and an optional state out of the still-encoded query. The first check
 * that fails sets the Problem and returns a link with empty tokens. describe maps each Problem to
 * a phrase for the log that never quotes the link.
 */
#include "SignInLink.h"

#include <QStringList>
#include <QUrl>

namespace {

// The first item named `name` (exact, after decoding): nothing when absent or without "=".
std::optional<QString> firstItem(const QStringList& items, const QString& name)
{
    // For example, with items ["access_token", "access_token=a"], the first item matches the name
    // but has no "=", so nothing is returned and the second is never seen. A name of "x%3Dy"
    // decodes to "x=y" before the comparison.
    for (const QString& item : items) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const QString itemName = QUrl::fromPercentEncoding(item.left(equals < 0 ? item.size() : equals).toUtf8());
        if (itemName != name)
            continue;
        if (equals < 0)
            return std::nullopt;
        // The value is decoded exactly once: "a%26b" becomes "a&b", and "%2541" becomes "%41", not
        // "A".
        return QUrl::fromPercentEncoding(item.mid(equals + 1).toUtf8());
    }
    return std::nullopt;
}

} // namespace

SignInLink SignInLink::parse(const QString& text)
{
    SignInLink link;
    // The length check comes before any URL parsing, so oversized text is never parsed.
    if (text.size() > MaxLength) {
        link.problem = Problem::TooLong;
        return link;
    }
    // StrictMode makes text with characters that the tolerant mode would correct fail the validity
    // check instead.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid()) {
        link.problem = Problem::Unparsable;
        return link;
    }
    if (url.scheme() != Scheme) {
        link.problem = Problem::ForeignScheme;
        return link;
    }
    if (url.host() != Host) {
        link.problem = Problem::ForeignHost;
        return link;
    }
    // Split the encoded query ourselves: an encoded "&" or "=" inside a value stays in the value.
    const QStringList items = url.query(QUrl::FullyEncoded).split(QLatin1Char('&'));
    const std::optional<QString> access = firstItem(items, QStringLiteral("access_token"));
    const std::optional<QString> refresh = firstItem(items, QStringLiteral("refresh_token"));
    // Both tokens must be items with "="; an empty value, as in "access_token=", passes here.
    if (!access || !refresh) {
        link.problem = Problem::MissingTokens;
        return link;
    }
    link.accessToken = *access;
    link.refreshToken = *refresh;
    // state stays optional: an absent item, or one without "=", gives nothing, which SignInFlow
    // treats as a link it did not ask for.
    link.state = firstItem(items, QStringLiteral("state"));
    return link;
}

QString SignInLink::describe(Problem problem)
{
    switch (problem) {
    case Problem::None:
        return QStringLiteral("a sign-in link");
    case Problem::TooLong:
        return QStringLiteral("a link too long to be ours");
    case Problem::Unparsable:
        return QStringLiteral("a link that is not a valid URL");
    case Problem::ForeignScheme:
        return QStringLiteral("a link of another scheme");
    case Problem::ForeignHost:
        return QStringLiteral("a quillo: link for another host");
    case Problem::MissingTokens:
        return QStringLiteral("a sign-in link without both tokens");
    }
    // Reached only for a value outside the listed enumerators, and then returns an empty string.
    return {};
}
