#pragma once

#include "UserPrompt.h"

#include <QPointer>
#include <QWidget>
#include <optional>

class ManagedPromptListView;
class ManagedPromptsModel;
class PromptDetailView;
class PromptSearchBar;
class QLabel;
class QStackedWidget;
class QToolButton;
class UserPromptsManager;

// The prompt editor window's content: the prompt list with its search and add button on the
// left, the selected prompt's detail on the right. The store's list is the window's working copy:
// adding and editing change it only in memory; Save, Delete, the list's delete and a reorder
// store the whole list. Closing the window drops whatever was not stored.
class PromptsManagementView : public QWidget {
    Q_OBJECT
public:
    // Takes `promptsManager` (already loaded) as its child.
    explicit PromptsManagementView(UserPromptsManager* promptsManager, QWidget* parent = nullptr);

    UserPromptsManager& promptsManager() const { return *m_promptsManager; }

    // The prompts the list shows: all of them, or those whose title (else description) contains
    // the search text, ignoring case; in list order.
    static QList<UserPrompt> filter(const QList<UserPrompt>& prompts, const QString& searchText);
    QList<UserPrompt> filteredPrompts() const;

    std::optional<QUuid> selectedPromptId() const { return m_selectedPromptId; }
    void setSelectedPromptId(const std::optional<QUuid>& id);
    QString searchText() const;
    void setSearchText(const QString& text);

    // The toolbar's add button: a blank prompt at the top, selected and scrolled to; not stored.
    void addNewPrompt();
    // The list's move action over the rows shown; the whole list is stored.
    void movePrompts(const QList<int>& sourceRows, int destination);
    // The list's delete action over a row shown: asks first, as the detail's Delete does.
    void deletePrompts(const QList<int>& rows);

    // The detail shown; none when nothing is selected (after the last prompt was deleted).
    PromptDetailView* detailView() const;
    ManagedPromptListView* listView() const { return m_list; }
    PromptSearchBar* searchBar() const { return m_search; }
    QToolButton* addButton() const { return m_add; }
    QLabel* noResultsLabel() const { return m_noResults; }
    QLabel* unreadableNotice() const { return m_unreadable; }

signals:
    // The view went away with its window.
    void finished();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void showNeighbourOfDeleted();
    void refreshList();
    void syncListSelection();
    void showDetail();
    void serveScrollRequest();
    void updateUnreadableNotice();

    UserPromptsManager* m_promptsManager;
    std::optional<QUuid> m_selectedPromptId;
    std::optional<QUuid> m_scrollToId;
    bool m_appeared = false;
    bool m_syncingSelection = false;
    int m_selectedRow = -1; // where the selected prompt was last shown in the list
    ManagedPromptsModel* m_model;
    PromptSearchBar* m_search;
    QToolButton* m_add;
    ManagedPromptListView* m_list;
    QLabel* m_noResults;
    QStackedWidget* m_listStack;
    QLabel* m_unreadable;
    QWidget* m_detailHost;
    QPointer<PromptDetailView> m_detail;
};
