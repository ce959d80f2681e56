#pragma once

#include <QPlainTextEdit>
#include <optional>

// A range of the practice text in UTF-16 units (QString positions).
struct PracticeRange {
    int location = 0;
    int length = 0;
    friend bool operator==(const PracticeRange& a, const PracticeRange& b)
    {
        return a.location == b.location && a.length == b.length;
    }
};

// The editable practice box of the text-fix and final practice pages: plain text in large white
// type on a clear background. It reports every change of its text and of its selection (a caret
// is a selection of length 0), and can be asked to keep the keyboard focus. The page's frame and
// border are drawn by the page.
class PracticeTextView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PracticeTextView(QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }
    // Shows `text` in place of what the box holds (the page's own changes; the user's edits come
    // back through textEdited). The new text has no selection.
    void setText(const QString& text);

    // The selection, or nothing before the first click.
    std::optional<PracticeRange> selectedRange() const { return m_selectedRange; }
    void select(const PracticeRange& range);
    QString textIn(const PracticeRange& range) const;
    // Replaces `range` with `text` as one edit the user can undo, and selects the new text.
    void replaceRange(const PracticeRange& range, const QString& text);

    // While true the box takes the focus whenever it is shown or its page updates it.
    void setFocusRequested(bool requested);
    bool isFocusRequested() const { return m_focusRequested; }
    void applyFocusRequest();

    // The selected text's bounding box, in global coordinates.
    QRect selectionGlobalRect() const;

signals:
    void textEdited(const QString& text);
    void selectedRangeChanged(const std::optional<PracticeRange>& range);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onCursorMoved();

    std::optional<PracticeRange> m_selectedRange;
    QString m_lastText;
    bool m_focusRequested = false;
    bool m_settingText = false;
};
