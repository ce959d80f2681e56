#include "LeftText.h"

#include "ClipboardService.h"

LeftText::LeftText(const ClipboardService& clipboard, QString text)
    : m_clipboard(clipboard)
    , m_text(std::move(text))
{
}

LeftText::Where LeftText::where() const
{
    // PRIMARY changes at every selection and says so to nobody: it is looked at when asked.
    if (m_where == Where::OnSelection && m_clipboard.selectionChangeCount() != m_selectionCount)
        return Where::SelectionLost;
    return m_where;
}

QString LeftText::whereSentence(Where where)
{
    switch (where) {
    case Where::OnClipboard:
        return QStringLiteral("It is on the clipboard.");
    case Where::Lent:
        return QStringLiteral("It goes back on the clipboard once the paste under way is done.");
    case Where::OnSelection:
        return QStringLiteral("Your copy stays on the clipboard; middle-click to paste the text.");
    case Where::TakenOver:
        return QStringLiteral("A later text of Quillo's has taken its place on the clipboard.");
    case Where::CopiedOver:
        return QStringLiteral("It was on the clipboard until you copied something else.");
    case Where::SelectionLost:
        return QStringLiteral("It is no longer kept: something else was selected since.");
    }
    return {};
}

QString LeftText::tookPlaceSentence()
{
    return QStringLiteral("It took the place of the text Quillo had left there before.");
}

QString LeftText::words(const QString& onClipboard, const QString& notPasted) const
{
    // Lent to a paste or a capture, it is given back as the user's own content is: still theirs.
    const Where now = where();
    if ((now == Where::OnClipboard || now == Where::Lent) && !onClipboard.isEmpty())
        return m_tookPlaceOfOurs ? onClipboard + u' ' + tookPlaceSentence() : onClipboard;
    return notPasted + u' ' + whereSentence(now);
}

LeftText::Claim LeftText::claim() const
{
    switch (where()) {
    case Where::OnClipboard:
        return {m_text, std::nullopt};
    case Where::OnSelection:
        return {std::nullopt, m_text};
    default:
        return {};
    }
}
