/*
 * Joins the texts of a flat record list into the context string.
 */
#include "WindowContextSource.h"

#include <QStringList>

QString WindowContextSource::collectedContext(const Records& records)
{
    QStringList texts;
    for (const AccessibilityElementInfo& record : records) {
        if (record.text)
            texts << *record.text;
    }
    // Records without text are skipped.
    return texts.join(QLatin1Char('\n'));
}
