/*
 * Runs the prompt editor window: a left column of searchable, reorderable prompt rows and a right
 * pane that holds one PromptDetailView for the selected prompt. The selection is kept as an id in
 * m_selectedPromptId. refreshList rebuilds the model from the manager's prompts filtered by the
 * search text, and syncListSelection then moves the list's current row to that id.
 * setSelectedPromptId recreates the detail view for the new id. Moves and deletes arrive as row
 * numbers of the filtered list and are mapped back to ids before the manager's full list is
 * changed.
 */
#include "PromptsManagementView.h"
#include "Announcement.h"

#include "Announcement.h"
#include "Logging.h"
#include "ManagedPromptList.h"
#include "PromptDetailView.h"
#include "PromptEditorStyle.h"
#include "PromptSearchBar.h"
#include "SymbolIcons.h"
#include "UserPromptsManager.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

using namespace PromptEditorStyle;

namespace {
// The detail pane never narrower than this: the title, the icon button and the bottom bar side by side.
constexpr int kDetailMinimumWidth = 420;
}

PromptsManagementView::PromptsManagementView(UserPromptsManager* promptsManager, QWidget* parent)
    : QWidget(parent)
    , m_promptsManager(promptsManager)
    , m_model(new ManagedPromptsModel(this))
    , m_search(new PromptSearchBar)
    , m_add(new QToolButton)
    , m_list(new ManagedPromptListView)
    , m_noResults(new QLabel(tr("No prompts found")))
    , m_listStack(new QStackedWidget)
    , m_unreadable(new NoticeLabel(QString()))
    , m_detailHost(new QWidget)
{
    // Giving the manager this view as its Qt parent means it is deleted together with the window.
    m_promptsManager->setParent(this);
    setObjectName(QStringLiteral("promptEditorWindow"));
    setAccessibleName(tr("Prompt Editor"));
    // Small enough for a 800 px screen at a 1.5 scale; it opens larger where there is room.
    setMinimumSize(scaled(240) + kDetailMinimumWidth + 8, 420);
    // Opens at least 900 px wide, and wider when the scaled list column plus a 600 px detail pane
    // needs more; with scaled(300) at 300 that is 908.
    resize(qMax(900, scaled(300) + 600 + 8), 600);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Said once, above everything, while the stored list could not be read.
    m_unreadable->setObjectName(QStringLiteral("unreadablePromptsNotice"));
    m_unreadable->setWordWrap(true);
    m_unreadable->setTextFormat(Qt::PlainText);
    m_unreadable->setText(tr("Your saved prompts could not be read, so the built-in prompts are shown. Your saved "
                             "list stays as it is until you save; it is then kept as a backup."));
    m_unreadable->setContentsMargins(16, 10, 16, 10);
    m_unreadable->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 200, 0, 60); }"));
    m_unreadable->setFont(PromptEditorStyle::font(13));
    outer->addWidget(m_unreadable);

    // While the last save of the list (Save, a move, a delete) could not be written.
    auto* notSaved = new QLabel;
    notSaved->setObjectName(QStringLiteral("notSavedPromptsNotice"));
    notSaved->setWordWrap(true);
    notSaved->setTextFormat(Qt::PlainText);
    notSaved->setContentsMargins(16, 10, 16, 10);
    notSaved->setStyleSheet(QStringLiteral("QLabel { background: rgba(255, 80, 60, 60); }"));
    notSaved->setFont(PromptEditorStyle::font(13));
    notSaved->hide();
    outer->addWidget(notSaved);
    // Each failed save puts the unwritten path in the text, makes that text the accessible name
    // and announces it; the next promptsSaved hides the notice again.
    connect(m_promptsManager, &UserPromptsManager::saveFailed, notSaved, [notSaved](const QString& unwritten) {
        notSaved->setText(tr("Your prompts could not be saved: Quillo cannot write %1. Changes last only until "
                             "Quillo quits.")
                              .arg(unwritten));
        notSaved->setAccessibleName(notSaved->text());
        notSaved->show();
        Announcement::announce(notSaved, notSaved->text());
    });
    connect(m_promptsManager, &UserPromptsManager::promptsSaved, notSaved, &QWidget::hide);

    auto* splitter = new QSplitter(Qt::Horizontal);
    // Neither pane can be collapsed to nothing, so the list column's and the detail pane's minimum
    // widths hold while the splitter is dragged.
    splitter->setChildrenCollapsible(false);
    outer->addWidget(splitter, 1);

    // The list column: title and add button, the search, the rows.
    auto* listColumn = new QWidget;
    // Wider with a larger font, so that two lines of an instruction still say something.
    listColumn->setMinimumWidth(scaled(240));
    listColumn->setAccessibleName(tr("Manage Prompts"));
    auto* columnLayout = new QVBoxLayout(listColumn);
    columnLayout->setContentsMargins(12, 12, 12, 0);
    columnLayout->setSpacing(8);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel(tr("Manage Prompts"));
    title->setFont(PromptEditorStyle::font(17, QFont::DemiBold));
    header->addWidget(title, 1);
    const int addSide = scaled(20);
    m_add->setIcon(SymbolIcons::icon(QStringLiteral("plus.circle.fill"), accent(), addSide));
    m_add->setIconSize(QSize(addSide, addSide));
    m_add->setAutoRaise(true);
    m_add->setCursor(Qt::PointingHandCursor);
    m_add->setFocusPolicy(Qt::StrongFocus);
    m_add->setAccessibleName(tr("Add prompt"));
    m_add->setToolTip(tr("Add a prompt (Ctrl+N)"));
    header->addWidget(m_add);
    columnLayout->addLayout(header);
    columnLayout->addWidget(m_search);

    m_list->setModel(m_model);
    m_noResults->setFont(PromptEditorStyle::font(15));
    m_noResults->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_noResults->setContentsMargins(8, 16, 8, 8);
    m_noResults->setForegroundRole(QPalette::PlaceholderText);
    m_listStack->addWidget(m_list);
    m_listStack->addWidget(m_noResults);
    columnLayout->addWidget(m_listStack, 1);
    splitter->addWidget(listColumn);

    auto* detailLayout = new QVBoxLayout(m_detailHost);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailHost->setMinimumWidth(kDetailMinimumWidth);
    splitter->addWidget(m_detailHost);
    // Extra window width goes to the detail pane only; the list column keeps its size.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({scaled(320), 640});

    // Tab runs from the add button through the search field and its clear button to the list;
    // showDetail later chains the detail's title field after the list.
    setTabOrder(m_add, m_search->field());
    setTabOrder(m_search->field(), m_search->clearButton());
    setTabOrder(m_search->clearButton(), m_list);

    connect(m_add, &QToolButton::clicked, this, &PromptsManagementView::addNewPrompt);
    auto* addShortcut = new QShortcut(QKeySequence::New, this);
    connect(addShortcut, &QShortcut::activated, this, &PromptsManagementView::addNewPrompt);
    connect(m_search, &PromptSearchBar::textChanged, this, &PromptsManagementView::refreshList);
    connect(m_promptsManager, &UserPromptsManager::userPromptsChanged, this, &PromptsManagementView::refreshList);
    connect(m_promptsManager, &UserPromptsManager::promptsSaved, this, &PromptsManagementView::updateUnreadableNotice);
    connect(m_list, &ManagedPromptListView::moveRequested, this, &PromptsManagementView::movePrompts);
    connect(m_list, &ManagedPromptListView::deleteRequested, this, &PromptsManagementView::deletePrompts);
    // m_syncingSelection mutes this handler while syncListSelection moves the current row itself,
    // so a sync done by code does not rebuild the detail a second time.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (m_syncingSelection || !current.isValid())
            return;
        setSelectedPromptId(current.data(ManagedPromptsModel::PromptIdRole).toUuid());
    });
    // A click on the selected row opens its detail again after a delete closed it. The keyboard
    // stays on the list, as after the arrow keys: its Delete asks to delete that prompt.
    connect(m_list, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        // setSelectedPromptId ignores the same id only while a detail exists, so this click
        // rebuilds the detail only when none is shown.
        setSelectedPromptId(index.data(ManagedPromptsModel::PromptIdRole).toUuid());
    });
    refreshList();
    updateUnreadableNotice();
}

QList<UserPrompt> PromptsManagementView::filter(const QList<UserPrompt>& prompts, const QString& searchText)
{
    // An empty search returns every prompt. Otherwise a prompt is kept when its title or its
    // description contains the text, ignoring case, and the list order is preserved.
    if (searchText.isEmpty())
        return prompts;
    QList<UserPrompt> found;
    for (const UserPrompt& prompt : prompts) {
        if (prompt.title.contains(searchText, Qt::CaseInsensitive)
            || prompt.description.contains(searchText, Qt::CaseInsensitive))
            found << prompt;
    }
    return found;
}

QList<UserPrompt> PromptsManagementView::filteredPrompts() const
{
    return filter(m_promptsManager->userPrompts(), m_search->text());
}

QString PromptsManagementView::searchText() const { return m_search->text(); }

void PromptsManagementView::setSearchText(const QString& text) { m_search->setText(text); }

PromptDetailView* PromptsManagementView::detailView() const { return m_detail; }

void PromptsManagementView::refreshList()
{
    m_model->setPrompts(filteredPrompts());
    // The "No prompts found" page shows only when a non-empty search matches nothing; an empty
    // list with no search keeps the list view.
    const bool noResults = m_model->rowCount() == 0 && !m_search->text().isEmpty();
    m_listStack->setCurrentWidget(noResults ? static_cast<QWidget*>(m_noResults) : m_list);
    syncListSelection();
}

// The list's current row follows the selected id (none when that row is not shown).
void PromptsManagementView::syncListSelection()
{
    // m_selectedRow remembers the last row at which the selected id was shown. It is left alone
    // when the id is hidden or gone, so showNeighbourOfDeleted can pick the row that took its
    // place.
    const int row = m_selectedPromptId ? m_model->rowOf(*m_selectedPromptId) : -1;
    if (row >= 0)
        m_selectedRow = row;
    // Nothing is done when the current row already matches and is selected, or when no row should
    // be current and the current index is already invalid (row -1 on both sides).
    if (m_list->currentIndex().row() == row && (row < 0 || m_list->selectionModel()->isRowSelected(row)))
        return;
    m_syncingSelection = true;
    if (row >= 0)
        m_list->selectionModel()->setCurrentIndex(m_model->index(row), QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clear();
    m_syncingSelection = false;
}

void PromptsManagementView::setSelectedPromptId(const std::optional<QUuid>& id)
{
    // The same id does nothing, except that a selected id with no detail is shown again; a null id
    // equal to the current one also does nothing.
    if (id == m_selectedPromptId && (m_detail || !id))
        return;
    m_selectedPromptId = id;
    syncListSelection();
    showDetail();
}

void PromptsManagementView::showDetail()
{
    // The old detail is hidden and deleted later, not at once, so a call that began in one of the
    // detail's own signals returns into an object that still exists.
    if (m_detail) {
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    if (!m_selectedPromptId)
        return;
    // The detail is built from the prompt found by id in the full list; an id that is no longer
    // there leaves the pane empty.
    for (const UserPrompt& prompt : m_promptsManager->userPrompts()) {
        if (prompt.id != *m_selectedPromptId)
            continue;
        m_detail = new PromptDetailView(*m_promptsManager, prompt);
        m_detailHost->layout()->addWidget(m_detail);
        m_detail->show();
        setTabOrder(m_list, m_detail->titleField());
        // After a delete the detail follows the list: the row that took the deleted one's place.
        connect(m_detail, &PromptDetailView::dismissed, this, &PromptsManagementView::showNeighbourOfDeleted);
        // Browsing the list by keyboard leaves the keyboard there.
        if (!m_list->hasFocus())
            m_detail->focusDescriptionSoon();
        return;
    }
}

void PromptsManagementView::addNewPrompt()
{
    // The new prompt has an empty title and description and a cursor symbol, and it goes first in
    // the manager's list.
    const UserPrompt prompt(QString(), QString(), QStringLiteral("character.cursor.ibeam"));
    QList<UserPrompt> prompts = m_promptsManager->userPrompts();
    prompts.prepend(prompt);
    m_promptsManager->setUserPrompts(prompts);
    m_search->setText(QString()); // the new row must be among those shown
    // Clearing the search has already refreshed the list through the search bar's signal, so the
    // new row is in the model when it is selected.
    setSelectedPromptId(prompt.id);
    m_scrollToId = prompt.id;
    // The scroll waits one event-loop turn so the list has laid out the new row. m_scrollToId
    // holds the target, so several queued calls serve only the latest id.
    QTimer::singleShot(0, this, &PromptsManagementView::serveScrollRequest);
    // A new prompt needs its title first.
    if (m_detail)
        QTimer::singleShot(0, m_detail->titleField(),
            [field = m_detail->titleField()] { field->setFocus(Qt::OtherFocusReason); });
    qCInfo(lcPrompts) << "Added a prompt in the editor;" << prompts.size() << "prompts in the working copy";
}

void PromptsManagementView::serveScrollRequest()
{
    // std::exchange clears the request, so any further queued calls find nothing to do; a row that
    // is no longer shown is not scrolled to.
    const std::optional<QUuid> id = std::exchange(m_scrollToId, std::nullopt);
    if (!id)
        return;
    const int row = m_model->rowOf(*id);
    if (row >= 0)
        m_list->scrollTo(m_model->index(row), QAbstractItemView::PositionAtTop);
}

void PromptsManagementView::movePrompts(const QList<int>& sourceRows, int destination)
{
    // The rows are those shown: with a search, the moved prompts go in front of the shown prompt at
    // `destination` in the whole list (after the last shown one when it is the end).
    const QList<UserPrompt> shown = filteredPrompts();
    // Rows outside the shown list and repeated rows are dropped, and the order in which the rows
    // were given is kept.
    QList<QUuid> moved;
    for (int row : sourceRows) {
        if (row >= 0 && row < shown.size() && !moved.contains(shown.at(row).id))
            moved << shown.at(row).id;
    }
    if (moved.isEmpty())
        return;
    std::optional<QUuid> anchor;
    // The anchor is the first shown prompt at or after destination that is not itself being moved.
    // With A B C D shown, moving B to destination 1 skips B and anchors on C.
    for (int row = qMax(0, destination); row < shown.size() && !anchor; ++row) {
        if (!moved.contains(shown.at(row).id))
            anchor = shown.at(row).id;
    }
    std::optional<QUuid> lastShown;
    // lastShown is the last shown prompt that is not being moved; it is used when no anchor
    // exists, which is a drop at the end.
    for (const UserPrompt& prompt : shown) {
        if (!moved.contains(prompt.id))
            lastShown = prompt.id;
    }

    QList<UserPrompt> prompts = m_promptsManager->userPrompts();
    QList<UserPrompt> taken;
    // The prompts are taken in the order of moved, so they keep that order when they are inserted
    // together.
    for (const QUuid& id : moved) {
        for (qsizetype i = 0; i < prompts.size(); ++i) {
            if (prompts.at(i).id == id) {
                taken << prompts.takeAt(i);
                break;
            }
        }
    }
    qsizetype at = prompts.size();
    const std::optional<QUuid> reference = anchor ? anchor : lastShown;
    // The insert goes before the anchor, or just after lastShown. With full list A B C D E and B D
    // E shown, moving E to destination 0 anchors on B and gives A E B C D. When every shown prompt
    // moves, at stays at the end.
    for (qsizetype i = 0; i < prompts.size() && reference; ++i) {
        if (prompts.at(i).id == *reference) {
            at = anchor ? i : i + 1;
            break;
        }
    }
    for (qsizetype i = 0; i < taken.size(); ++i)
        prompts.insert(at + i, taken.at(i));
    m_promptsManager->setUserPrompts(prompts);
    m_promptsManager->savePrompts();
    // The moved row keeps the keyboard's place in the list.
    const int row = m_model->rowOf(moved.first());
    if (row >= 0 && m_list->currentIndex().row() != row) {
        m_list->setCurrentIndex(m_model->index(row));
    }
    if (row >= 0)
        m_list->scrollTo(m_model->index(row));
    qCInfo(lcPrompts) << "Moved" << moved.size() << "prompt(s) in the editor; stored" << prompts.size();
}

// The list's Delete asks as the detail's Delete button does: on the row's own detail, one row at a
// time (the list asks for one).
void PromptsManagementView::deletePrompts(const QList<int>& rows)
{
    // Only the first row is used, and it counts in the filtered list; an empty or out-of-range
    // request does nothing.
    const QList<UserPrompt> shown = filteredPrompts();
    if (rows.isEmpty() || rows.first() < 0 || rows.first() >= shown.size())
        return;
    // Selecting the prompt first makes the detail show it, so requestDelete asks about that
    // prompt.
    setSelectedPromptId(shown.at(rows.first()).id);
    if (m_detail)
        m_detail->requestDelete();
}

void PromptsManagementView::showNeighbourOfDeleted()
{
    if (m_detail) {
        m_detail->hide();
        m_detail->deleteLater();
        m_detail = nullptr;
    }
    const int rows = m_model->rowCount();
    if (rows == 0) {
        // With no rows left, the selection is cleared and the detail pane stays empty.
        setSelectedPromptId(std::nullopt);
        return;
    }
    // The deleted prompt's last row is clamped to the rows still shown: after deleting row 4 of 5,
    // 4 rows are left and row 3 is selected.
    const int row = qBound(0, m_selectedRow, rows - 1);
    setSelectedPromptId(m_model->index(row).data(ManagedPromptsModel::PromptIdRole).toUuid());
}

void PromptsManagementView::updateUnreadableNotice()
{
    // This is checked when the view is built and again after each successful save.
    m_unreadable->setVisible(m_promptsManager->storedValueWasUnreadable());
}

void PromptsManagementView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Only the first show selects a prompt; later shows keep the user's selection.
    if (m_appeared)
        return;
    m_appeared = true;
    // Coming on screen opens the first prompt of the whole list.
    if (!m_promptsManager->userPrompts().isEmpty())
        setSelectedPromptId(m_promptsManager->userPrompts().first().id);
}

void PromptsManagementView::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // finished is emitted only when the close is accepted, and QWidget::closeEvent accepts it.
    if (event->isAccepted())
        emit finished();
}
