#include "ClipboardNotices.h"

#include "LeftText.h"

namespace ClipboardNotices {

QString notKept(ClipboardSnapshot::Loss loss)
{
    switch (loss) {
    case ClipboardSnapshot::Loss::None:
        return {};
    case ClipboardSnapshot::Loss::TooLarge:
        return QStringLiteral("Your clipboard was too large to keep: it is now empty.");
    case ClipboardSnapshot::Loss::NotAnswering:
        return QStringLiteral(
            "Your clipboard could not be saved (the application holding it did not answer): it is now empty.");
    case ClipboardSnapshot::Loss::Stalled:
        return QStringLiteral("Your clipboard could not be saved (the application holding it stopped sending it): "
                              "it is now empty.");
    case ClipboardSnapshot::Loss::TooSlow:
        return QStringLiteral("Your clipboard could not be saved (the application holding it took too long to send "
                              "it): it is now empty.");
    }
    return {};
}

QString notRestored()
{
    return QStringLiteral("Your clipboard could not be restored: the application did not take the pasted text, "
                          "which is still on the clipboard.");
}

QString notRestoredWhy()
{
    return QStringLiteral("Your clipboard could not be restored: the application did not take the pasted text.");
}

QString notDeliveredWhy()
{
    return QStringLiteral("The text was not pasted: something else was copied before the application took it.");
}

QString notDelivered() { return notDeliveredWhy() + u' ' + LeftText::whereSentence(LeftText::Where::OnSelection); }

QString copyNotRead(ClipboardSnapshot::Loss loss)
{
    if (loss == ClipboardSnapshot::Loss::TooLarge)
        return QStringLiteral("The selected text is too large to read. Nothing was changed.");
    return QStringLiteral("The selected text could not be read: the application did not hand it over. "
                          "Nothing was changed.");
}

QString windowLeft()
{
    return QStringLiteral("The selection was not read: another window became active first. Select the text again "
                          "and press the shortcut.");
}

QString waitTimedOut()
{
    return QStringLiteral("The selection was not read: an application had still not taken the text pasted before. "
                          "Select the text again and press the shortcut.");
}

} // namespace ClipboardNotices
