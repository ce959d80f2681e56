#include "Paster.h"

QString Paster::inPlaceOf(const QString& rewrite, const QString& selection)
{
    qsizetype lead = 0;
    while (lead < selection.size() && selection.at(lead).isSpace())
        ++lead;
    if (lead == selection.size())
        return rewrite;
    qsizetype trail = 0;
    while (selection.at(selection.size() - 1 - trail).isSpace())
        ++trail;
    // The rewrite comes back trimmed: the selection's own blanks go back around it, so that it
    // neither runs into the next word nor takes a line break with it.
    QString body = rewrite.trimmed();
    // A reply, or a clipboard read, may bring CRs the document never had: they would land in the
    // user's file.
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (selection.contains(QLatin1String("\r\n")))
        body.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return selection.left(lead) + body + selection.right(trail);
}
