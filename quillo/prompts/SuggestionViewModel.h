#pragma once

#include <QObject>
#include <QStringList>
#include <QUuid>
#include <optional>

class UserDefaults;
class UserPromptsManager;

// The picker's list: prompt titles fixed when the model is made, the search filter, the selected
// row and the wrap-around moves. One model per opening of the picker, with a store of its own.
class SuggestionViewModel : public QObject {
    Q_OBJECT
public:
    // What a key press in picking mode does.
    struct KeyOutcome {
        bool consumed = false;              // false: the key goes on to the search field
        bool close = false;                 // close the panel (after the handler returned)
        std::optional<QString> instruction; // run a fix with this instruction
    };
    // Where a key was pressed: the search field keeps Home and End for its text; the page keys
    // move by the rows the list shows.
    struct KeyPlace {
        bool inSearchField = true;
        int pageRows = 1;
    };

    explicit SuggestionViewModel(const QString& searchText = {}, QObject* parent = nullptr);
    SuggestionViewModel(UserDefaults& defaults, const QString& searchText, QObject* parent = nullptr);
    ~SuggestionViewModel() override;

    int selectedIndex() const { return m_selectedIndex; }
    // Every assignment asks the list to scroll to the selection, also when the value is unchanged.
    void setSelectedIndex(int index);
    // Chooses a row the list shows already: the list stays where the user scrolled it.
    void chooseShownRow(int index);

    const QStringList& suggestions() const { return m_suggestions; }
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);
    UserPromptsManager& userPromptsManager() const { return *m_store; }
    QUuid random() const { return m_random; }

    // Titles containing the search text, case-insensitively, in list order; all for an empty search.
    // Worked out when the search changes, not on every read: the list and the keys read it often.
    const QStringList& filteredSuggestions() const { return m_filtered; }

    // Wrap-around moves; nothing happens while the filtered list is empty.
    void moveDown();
    void moveUp();
    // Moves that stop at the ends: the first row, the last, a page down or up.
    void moveToFirst();
    void moveToLast();
    void moveBy(int rows);

    // The instruction that Return runs: the selected prompt's, or the typed text when no title
    // matches the search. Nothing when the selected title has no prompt any more.
    std::optional<QString> instructionForReturn(const QString& typed) const;
    // Return, Escape and the moves (Up, Down, Page Up, Page Down, and outside the search field Home
    // and End) of picking mode; in reply mode only Escape is handled.
    KeyOutcome handleKey(int qtKey, bool isReplyMode, const QString& typed, KeyPlace place);
    KeyOutcome handleKey(int qtKey, bool isReplyMode, const QString& typed)
    {
        return handleKey(qtKey, isReplyMode, typed, KeyPlace());
    }

signals:
    void selectedIndexChanged(int index);
    void scrollToSelectedIndex();
    void searchTextChanged(const QString& text);

private:
    void refilter();

    UserPromptsManager* m_store;
    QStringList m_suggestions;
    QStringList m_folded; // the titles as the filter compares them, in the same order
    QStringList m_filtered;
    QString m_searchText;
    QUuid m_random;
    int m_selectedIndex = 0;
};
