/*
 * Turns the outcomes of clipboard work (a kept or lost clipboard, an unread or copied-over paste,
 * a fix or dictation that was not pasted) into the sentences shown to the user. Most functions
 * return one fixed sentence, with the application's name filled in where it is known. The notice
 * functions choose between two wordings of a TextNotice: one for while its text is still on the
 * clipboard or lent to a loan, and one for after it left, followed by where the text went
 * (whereSentence). Several notices can be merged into one, ordered by their marks, and the last
 * text placed on the clipboard or PRIMARY is reported with the words.
 */
#include "ClipboardNotices.h"

#include "LeftText.h"

#include <algorithm>

namespace ClipboardNotices {

QString notKept(ClipboardSnapshot::Loss loss)
{
    // Loss::None gives an empty string, so callers can treat empty as nothing to say; every loss
    // that is said ends with the clipboard being empty.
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
    // Reached only for a value outside the enum's named cases, which also gives an empty string.
    return {};
}

namespace {
// Where Quillo knows which of its own windows a dictation started in, its notice names it.
bool namesOwnWindow(Paster::Outcome outcome, const QString& ownWindow)
{
    // Both the window's name and one of the two own-window outcomes are needed; with an empty name
    // the generic own-window wordings of dictationNotPastedWhy are used instead.
    return !ownWindow.isEmpty()
        && (outcome == Paster::Outcome::OwnWindow || outcome == Paster::Outcome::OwnWindowClosed);
}
// An unnamed application is worded generically, e.g. "" gives "...: the application did not take
// the pasted text".
QString appOr(const QString& app) { return app.isEmpty() ? QStringLiteral("the application") : app; }
} // namespace

QString notRestored(const QString& app)
{
    return QStringLiteral("Your clipboard could not be restored: %1 did not take the pasted text, which is still on "
                          "the clipboard.")
        .arg(appOr(app));
}

QString notRestoredWhy(const QString& app)
{
    return QStringLiteral("Your clipboard could not be restored: %1 did not take the pasted text.").arg(appOr(app));
}

QString notDeliveredWhy(const QString& app)
{
    return QStringLiteral("The text was not pasted: something else was copied before %1 took it.").arg(appOr(app));
}

// The reason a copy came first, followed by the OnSelection place sentence: the user's copy stays
// and the text is reached by middle-click.
QString notDelivered() { return notDeliveredWhy() + u' ' + whereSentence(LeftText::Where::OnSelection); }

QString copyNotRead(ClipboardSnapshot::Loss loss)
{
    // Only TooLarge has its own wording; every other loss, None included, is told as the
    // application not handing the text over.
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

QString pickerNotOpenedKeyTyped()
{
    return QStringLiteral("The prompt picker did not open: you typed a key while it waited for an application to "
                          "take a pasted text. Press the shortcut again.");
}

QString pickerKeysDropped(bool windowLeft)
{
    // `windowLeft` picks the reason sentence; either way the sentence about the dropped picker
    // keys is appended.
    return (windowLeft ? ClipboardNotices::windowLeft() : waitTimedOut())
        + QStringLiteral(" What you typed for the prompt picker was not typed anywhere.");
}

QString whereSentence(LeftText::Where where)
{
    // One sentence per place of a LeftText; each is appended after a notice's not-pasted reason by
    // saidOne.
    switch (where) {
    case LeftText::Where::Queued:
        return QStringLiteral(
            "It goes on the clipboard within seconds, once Quillo's earlier work with the clipboard is done; if you "
            "copy something first, middle-click pastes it.");
    case LeftText::Where::OnClipboard:
        return QStringLiteral("It is on the clipboard.");
    case LeftText::Where::Lent:
        return QStringLiteral("It goes back on the clipboard once the paste under way is done.");
    case LeftText::Where::OnSelection:
        return QStringLiteral("Your copy stays on the clipboard; middle-click to paste the text.");
    case LeftText::Where::OnSelectionOnly:
        return QStringLiteral("Middle-click to paste it.");
    case LeftText::Where::TakenOver:
        return QStringLiteral("A later text of Quillo's has taken its place on the clipboard.");
    case LeftText::Where::SelectionTakenOver:
        return QStringLiteral("A later text of Quillo's has taken its place on the middle-click selection.");
    case LeftText::Where::CopiedOver:
        return QStringLiteral("It was on the clipboard until you copied something else.");
    case LeftText::Where::SelectionLost:
        return QStringLiteral("It is no longer kept: something else was selected since.");
    }
    // Reached only for a value outside the enum's named cases.
    return {};
}

namespace {

QString tookPlaceSentence() { return QStringLiteral("It took the place of the text Quillo had left there before."); }

// Why a fixed text was not pasted, when the user did not see it happen (empty: nothing to say).
QString fixWhy(Paster::Outcome outcome)
{
    // The reason is a lowercase clause so it can follow "...: " in fixOnClipboard and
    // fixNotPasted. Pasted and NoWindow have nothing to add (empty).
    switch (outcome) {
    case Paster::Outcome::Pasted:
    case Paster::Outcome::NoWindow:
        return {};
    case Paster::Outcome::Terminal:
        return QStringLiteral("a terminal cannot replace a selection");
    case Paster::Outcome::MovedOn:
        return QStringLiteral("you had moved to another window");
    case Paster::Outcome::NotTaken:
        return QStringLiteral("the terminal did not take the paste");
    case Paster::Outcome::TakesNoText:
        return QStringLiteral("the selected text cannot be replaced there");
    case Paster::Outcome::WaitCancelled:
        return QStringLiteral("you pressed a key before it could be pasted");
    case Paster::Outcome::Escaped:
        return QStringLiteral("you cancelled the paste with Escape");
    case Paster::Outcome::CopiedOver:
        return QStringLiteral("you copied something else first");
    case Paster::Outcome::EmptyText:
    case Paster::Outcome::OwnWindow:
    case Paster::Outcome::OwnWindowClosed:
    case Paster::Outcome::WindowGone:
    case Paster::Outcome::NotActivated:
    case Paster::Outcome::KeysUnavailable:
    case Paster::Outcome::WaitTimedOut:
    case Paster::Outcome::LineKeyTyped: // never left: the line fix words these
    case Paster::Outcome::LineEscaped:
    case Paster::Outcome::LineClicked:
    case Paster::Outcome::LineLeft:
    case Paster::Outcome::LineChanged:
        break;
    }
    // Every outcome that breaks out of the switch, and any value outside it, falls back to this
    // generic clause.
    return QStringLiteral("it could not be pasted");
}

// A fixed text's notice once it is no longer on the clipboard: the why without the place.
QString fixNotPasted(Paster::Outcome outcome)
{
    const QString why = fixWhy(outcome);
    // Both the empty reason and the generic clause give the short sentence, so the generic clause
    // never shows up as "was not pasted: it could not be pasted". For example, Terminal gives "The
    // fixed text was not pasted: a terminal cannot replace a selection."
    if (why.isEmpty() || why == QLatin1String("it could not be pasted"))
        return QStringLiteral("The fixed text could not be pasted.");
    return QStringLiteral("The fixed text was not pasted: %1.").arg(why);
}

// The notice's two wordings: while the clipboard holds its text (or lends it to a loan that gives
// it back; empty when that is never said), and once it does not, followed by where the text is.
struct Wordings {
    QString onClipboard;
    QString notPasted;
};

Wordings wordingsOf(const TextNotice& notice)
{
    // The first wording is used while the text stays on the clipboard (or is lent); the second is
    // used once it is elsewhere, and saidOne then appends the place sentence.
    switch (notice.work) {
    case TextNotice::Work::Fix:
        return {fixOnClipboard(notice.outcome), fixNotPasted(notice.outcome)};
    case TextNotice::Work::Dictation: {
        const QString why = dictationNotPastedWhy(notice.outcome, notice.ownWindow);
        const bool named = namesOwnWindow(notice.outcome, notice.ownWindow);
        // A dictation started in a named own window says the clipboard "now holds the transcript";
        // otherwise the shorter place sentence is used.
        return {why
                + (named ? QStringLiteral(" Your clipboard now holds the transcript.")
                         : QStringLiteral(" It is on the clipboard.")),
            why};
    }
    case TextNotice::Work::LateDictation:
        return {dictationLateWhy() + QStringLiteral(" It is on the clipboard."), dictationLateWhy()};
    case TextNotice::Work::PasteNotRead:
        return {notRestored(notice.app), notRestoredWhy(notice.app)};
    case TextNotice::Work::PasteCopiedOver:
        // The empty first wording means a copied-over paste is never told as still on the
        // clipboard: saidOne always goes to its place sentence or to notPasted.
        return {QString(), notDeliveredWhy(notice.app)};
    }
    return {};
}

// `placeSaid`: the notice that follows in the same one tells that its text took this one's place.
SaidNotice saidOne(const TextNotice& notice, bool placeSaid)
{
    const Wordings wordings = wordingsOf(notice);
    // Without a followed text, the first wording is said when there is one, otherwise the second;
    // no text is reported for the clipboard or PRIMARY.
    if (!notice.left)
        return {wordings.onClipboard.isEmpty() ? wordings.notPasted : wordings.onClipboard, {}, {}};
    const LeftText& left = *notice.left;
    const LeftText::Where where = left.where();
    // Lent to a paste or a capture, it is given back as the user's own content is: still theirs.
    if ((where == LeftText::Where::OnClipboard || where == LeftText::Where::Lent) && !wordings.onClipboard.isEmpty()) {
        SaidNotice said{
            left.tookPlaceOfOurs() ? wordings.onClipboard + u' ' + tookPlaceSentence() : wordings.onClipboard, {}, {}};
        // Only a text actually on the clipboard is reported as the clipboard's content; a lent
        // text is still held by the loan.
        if (where == LeftText::Where::OnClipboard)
            said.clipboard = left.text();
        return said;
    }
    // The later notice in the same merge already tells that its text took this place, so the
    // TakenOver sentence is left out here to avoid saying it twice.
    if (where == LeftText::Where::TakenOver && placeSaid)
        return {wordings.notPasted, {}, {}};
    SaidNotice said{wordings.notPasted + u' ' + whereSentence(where), {}, {}};
    // The text is reported as PRIMARY's content only when it is still there, either beside the
    // user's copy or on its own.
    if (where == LeftText::Where::OnSelection || where == LeftText::Where::OnSelectionOnly)
        said.selection = left.text();
    return said;
}

// A followed text orders by its own mark; a notice with no text uses the notice's mark.
quint64 orderOf(const TextNotice& notice) { return notice.left ? notice.left->mark() : notice.mark; }

} // namespace

QString fixOnClipboard(Paster::Outcome outcome)
{
    const QString why = fixWhy(outcome);
    // E.g. MovedOn gives "The fixed text is on the clipboard: you had moved to another window.";
    // Pasted and NoWindow give the sentence without a reason.
    return why.isEmpty() ? QStringLiteral("The fixed text is on the clipboard.")
                         : QStringLiteral("The fixed text is on the clipboard: %1.").arg(why);
}

QString dictationNotPastedWhy(Paster::Outcome outcome, const QString& ownWindow)
{
    // A named own window is worded with its name, e.g. "Quillo's %1" filled with the window's
    // name; the two outcomes differ only in whether that window takes no text or has closed.
    if (namesOwnWindow(outcome, ownWindow)) {
        return (outcome == Paster::Outcome::OwnWindow
                ? QStringLiteral("Your dictation could not be pasted: it was started in Quillo's %1, which takes "
                                 "no text.")
                : QStringLiteral("Your dictation could not be pasted: it was started in Quillo's %1, which has "
                                 "closed since."))
            .arg(ownWindow);
    }
    switch (outcome) {
    case Paster::Outcome::OwnWindow:
        return QStringLiteral("Your dictation could not be pasted: it was started in a Quillo window that takes no "
                              "text, such as the reminder.");
    case Paster::Outcome::OwnWindowClosed:
        return QStringLiteral("Your dictation could not be pasted: it was started in a Quillo window that has "
                              "closed since, such as the reminder.");
    case Paster::Outcome::WaitCancelled:
        return QStringLiteral("Your dictation was not pasted: you pressed a key before it could be.");
    case Paster::Outcome::Escaped:
        return QStringLiteral("Your dictation was not pasted: you cancelled it with Escape.");
    case Paster::Outcome::MovedOn:
        return QStringLiteral("Your dictation was not pasted: you had moved to another window.");
    case Paster::Outcome::TakesNoText:
        return QStringLiteral("Your dictation was not pasted: where you dictated takes no text.");
    case Paster::Outcome::CopiedOver:
        return QStringLiteral("Your dictation was not pasted: you copied something else first.");
    // Every other outcome, including Pasted, gets the generic sentence.
    default:
        return QStringLiteral("Your dictation could not be pasted.");
    }
}

QString dictationLateWhy() { return QStringLiteral("Your dictation came too late to paste."); }

// A single notice never has a later one that took its place, so `placeSaid` is false.
SaidNotice said(const TextNotice& notice) { return saidOne(notice, false); }

SaidNotice said(QList<TextNotice> notices)
{
    // The cause before its consequence: an earlier text's end before the later text that took its place.
    std::stable_sort(notices.begin(), notices.end(),
        [](const TextNotice& a, const TextNotice& b) { return orderOf(a) < orderOf(b); });
    SaidNotice merged;
    for (qsizetype i = 0; i < notices.size(); ++i) {
        // Only notices after this one in sorted order are checked, and only a text that took the
        // place of ours and is on the clipboard now counts. Its own notice then says so through
        // tookPlaceSentence.
        const bool placeSaid = std::any_of(notices.begin() + i + 1, notices.end(), [](const TextNotice& later) {
            return later.left && later.left->tookPlaceOfOurs() && later.left->where() == LeftText::Where::OnClipboard;
        });
        const SaidNotice one = saidOne(notices.at(i), placeSaid);
        // Notices with nothing to say are dropped, so they add no stray space to the joined words.
        if (one.words.isEmpty())
            continue;
        merged.words = merged.words.isEmpty() ? one.words : merged.words + u' ' + one.words;
        // With several texts, the last one in sorted order that reports a clipboard or PRIMARY
        // content wins for that place.
        if (one.clipboard)
            merged.clipboard = one.clipboard;
        if (one.selection)
            merged.selection = one.selection;
    }
    return merged;
}

} // namespace ClipboardNotices
