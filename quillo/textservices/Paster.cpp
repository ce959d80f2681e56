#include "Paster.h"

namespace {
// Every character that ends a line at a terminal's prompt (and runs its command).
bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\v' || c == u'\f' || c == u'\u0085' || c == u'\u2028' || c == u'\u2029';
}
} // namespace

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

QString Paster::forTerminalPrompt(const QString& rewrite, const QString& selection)
{
    // Blanks beyond a line break belong to another line.
    qsizetype first = 0, end = selection.size();
    while (first < end && selection.at(first).isSpace())
        ++first;
    while (end > first && selection.at(end - 1).isSpace())
        --end;
    if (first == end)
        return inPlaceOf(rewrite, selection);
    qsizetype from = first, to = end;
    while (from > 0 && !isLineBreak(selection.at(from - 1)))
        --from;
    while (to < selection.size() && !isLineBreak(selection.at(to)))
        ++to;
    return inPlaceOf(rewrite, selection.mid(from, to - from));
}

QString Paster::typedIntoTerminal(const QString& text)
{
    // At a prompt every line break is a Return that runs the command line: none goes in. Those
    // inside become spaces, those at the ends go.
    QString typed;
    typed.reserve(text.size());
    bool broken = false;
    for (const QChar c : text) {
        if (isLineBreak(c)) {
            broken = true;
            continue;
        }
        if (broken && !typed.isEmpty())
            typed += QLatin1Char(' ');
        broken = false;
        typed += c;
    }
    return typed;
}
