#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// The languages a user can declare: 100 (code, English name) pairs. Stored preferences hold the
// names, never the codes.
const QList<QPair<QString, QString>>& supportedLanguages();
QStringList supportedLanguageNames(); // in definition order
bool isSupportedLanguageName(const QString& name);
QString languageCodeForName(const QString& name); // empty when the name is not in the table
