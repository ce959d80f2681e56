#pragma once

#include <QString>
#include <optional>

// A sign-in link as the web sign-in hands it back: quillo://auth?access_token=…&refresh_token=…&state=…
// Only our scheme and host are read. Query items are matched by exact name, the first of each name
// counts, values are percent-decoded once; an item without "=" counts as missing, an empty value as
// present (the auth service judges it).
struct SignInLink {
    enum class Problem {
        None,
        TooLong, // longer than any link we hand out: not parsed at all
        Unparsable,
        ForeignScheme,
        ForeignHost,
        MissingTokens, // no usable access_token or refresh_token item
    };

    static constexpr qsizetype MaxLength = 16 * 1024;
    static inline const QString Scheme = QStringLiteral("quillo");
    static inline const QString Host = QStringLiteral("auth");

    Problem problem = Problem::None;
    QString accessToken;
    QString refreshToken;
    std::optional<QString> state;

    bool ok() const { return problem == Problem::None; }
    static SignInLink parse(const QString& text);
    // For the log: what was wrong, never what the link held.
    static QString describe(Problem problem);
};
