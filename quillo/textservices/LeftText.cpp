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
        return Where::SelectionLost; // our own writes there say so (ClipboardLoans::writeSelection)
    if (m_where == Where::OnSelection && m_clipboard.changeCount() != m_clipboardCount)
        return Where::OnSelectionOnly;
    return m_where;
}
