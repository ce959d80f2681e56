/*
 * Builds Qt accessibility interfaces for tab bars, list views and plain scroll areas, chosen by
 * class name in interfaceFor, which returns null for any other class. Tabs and list rows are not
 * widgets, so each becomes a PartInterface subclass that its owner's interface makes on first
 * request and keeps in a PartCache, registered with QAccessible so repeated look-ups return the
 * same object. The cache is a member of the owner's interface, so the parts are deleted with it.
 * Parts hold their widget through QPointer and read as invalid once the widget, their tab or their
 * row is gone. Owners expose the current tab or row as the focus child and clear their own focused
 * flag.
 */
#include "AccessibleViews.h"

#include <QAccessibleWidget>
#include <QHash>
#include <QItemSelectionModel>
#include <QListView>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>

#include <utility>

namespace {

// A mnemonic's '&' is not read; "&&" stands for one '&'.
QString withoutMnemonic(const QString& text)
{
    QString read;
    read.reserve(text.size());
    // One pass: a lone '&' is dropped, and on "&&" the index steps over the second so one '&' is
    // kept. For example, "Sa&ve && &Quit" reads "Save & Quit". A trailing lone '&' is dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('&'))
            read += text.at(i);
        else if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('&'))
            read += text.at(++i);
    }
    return read;
}

// A part of a widget that is no widget of its own (a tab, a row): no children, its window its
// widget's.
class PartInterface : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // No QObject backs a part; its window comes from the owner reached through parent().
    QObject* object() const override { return nullptr; }
    QWindow* window() const override
    {
        QAccessibleInterface* owner = parent();
        return owner ? owner->window() : nullptr;
    }
    // Parts are leaves: every child query answers none or -1.
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    // A part's text is read-only; setting it does nothing.
    void setText(QAccessible::Text, const QString&) override {}
    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // Only the action interface is offered; any other cast yields null.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }
};

// The interfaces a widget made for its parts, made once and deleted with the widget's.
template <typename Key>
class PartCache {
public:
    PartCache() = default;
    PartCache(const PartCache&) = delete;
    PartCache& operator=(const PartCache&) = delete;
    ~PartCache()
    {
        // Deleting through QAccessible also removes the id from its registry, so no id outlives
        // the owner.
        for (const QAccessible::Id id : std::as_const(m_parts))
            QAccessible::deleteAccessibleInterface(id);
    }

    template <typename Make>
    QAccessibleInterface* get(const Key& key, Make make)
    {
        // The same key returns the already registered interface; make() runs only on a miss, and
        // registration gives the new interface an id kept under that key.
        if (const auto it = m_parts.constFind(key); it != m_parts.cend())
            return QAccessible::accessibleInterface(*it);
        QAccessibleInterface* made = make();
        m_parts.insert(key, QAccessible::registerAccessibleInterface(made));
        return made;
    }

    // Forgets the parts `gone` says are gone (a row removed from the model).
    template <typename Gone>
    void drop(Gone gone)
    {
        // erase returns the next iterator, so removing an entry skips none.
        for (auto it = m_parts.begin(); it != m_parts.end();) {
            if (gone(it.key())) {
                QAccessible::deleteAccessibleInterface(*it);
                it = m_parts.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    QHash<Key, QAccessible::Id> m_parts;
};

// ---- tab bars

class PageTabInterface : public PartInterface {
public:
    PageTabInterface(QTabBar* bar, int index)
        : m_bar(bar)
        , m_index(index)
    {
    }

    // A tab removed since (index at or past count) or a deleted bar, which the QPointer turns
    // null, reads as invalid.
    bool isValid() const override { return m_bar && m_index < m_bar->count(); }
    QAccessibleInterface* parent() const override
    {
        return m_bar ? QAccessible::queryAccessibleInterface(m_bar.data()) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            // An explicit accessible tab name wins; otherwise the visible text is read without its
            // mnemonic.
            const QString name = m_bar->accessibleTabName(m_index);
            return name.isEmpty() ? withoutMnemonic(m_bar->tabText(m_index)) : name;
        }
        case QAccessible::Description:
            return m_bar->tabToolTip(m_index);
        case QAccessible::Help:
            return m_bar->tabWhatsThis(m_index);
        default:
            return {};
        }
    }

    QAccessible::Role role() const override { return QAccessible::PageTab; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // Only the current tab is selected, and it is focused only while the bar itself has the
        // keyboard.
        const bool current = m_index == m_bar->currentIndex();
        s.selectable = true;
        s.selected = current;
        s.focusable = m_bar->focusPolicy() != Qt::NoFocus;
        s.focused = current && m_bar->hasFocus();
        s.disabled = !m_bar->isEnabled() || !m_bar->isTabEnabled(m_index);
        s.invisible = !m_bar->isVisible() || !m_bar->isTabVisible(m_index);
        // A tab scrolled out of a bar narrower than its tabs intersects no part of the bar's rect
        // and reads as offscreen.
        s.offscreen = !m_bar->rect().intersects(m_bar->tabRect(m_index));
        return s;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect tab = m_bar->tabRect(m_index);
        // tabRect is in the bar's coordinates; accessibility wants screen coordinates.
        return QRect(m_bar->mapToGlobal(tab.topLeft()), tab.size());
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override
    {
        // Pressing a tab makes it current, as a click would; nothing happens on an invalid tab.
        if (name == pressAction() && isValid())
            m_bar->setCurrentIndex(m_index);
    }

    int index() const { return m_index; }
    const QTabBar* bar() const { return m_bar.data(); }

private:
    QPointer<QTabBar> m_bar;
    int m_index;
};

// The bar lists its tabs, then its own widgets (the scroll buttons).
class TabBarInterface : public QAccessibleWidget {
public:
    explicit TabBarInterface(QTabBar* bar)
        : QAccessibleWidget(bar, QAccessible::PageTabList)
    {
    }

    QTabBar* bar() const { return static_cast<QTabBar*>(widget()); }

    // Tabs come first, then the bar's child widgets. With 3 tabs and 2 scroll buttons there are 5
    // children, and child 3 is the first button (3 - 3 = 0).
    int childCount() const override { return bar()->count() + QAccessibleWidget::childCount(); }

    QAccessibleInterface* child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index < bar()->count())
            return m_tabs.get(index, [&] { return new PageTabInterface(bar(), index); });
        return QAccessibleWidget::child(index - bar()->count());
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        // A tab interface from another bar, or one whose tab is gone, is not a child; the bar's
        // own widgets are offset past the tabs.
        if (const auto* tab = dynamic_cast<const PageTabInterface*>(child))
            return tab->bar() == bar() && tab->isValid() ? tab->index() : -1;
        const int own = QAccessibleWidget::indexOfChild(child);
        return own < 0 ? -1 : bar()->count() + own;
    }

    QAccessibleInterface* focusChild() const override
    {
        // currentIndex is -1 when the bar has no tabs, so there is no focus child then.
        return bar()->hasFocus() && bar()->currentIndex() >= 0 ? child(bar()->currentIndex()) : nullptr;
    }

    // The current tab reports the keyboard in the bar's place: one focused object.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        // Clearing the bar's flag leaves the current tab as the only focused object.
        if (focusChild())
            s.focused = false;
        return s;
    }

    // Read as the tab it shows, unless it has a name of its own.
    QString text(QAccessible::Text t) const override
    {
        // Needs a current tab (index at least 0); an empty bar falls back to the widget's own
        // name.
        if (t == QAccessible::Name && bar()->accessibleName().isEmpty() && bar()->currentIndex() >= 0)
            return child(bar()->currentIndex())->text(QAccessible::Name);
        return QAccessibleWidget::text(t);
    }

private:
    mutable PartCache<int> m_tabs;
};

// ---- list views

class ListItemInterface : public PartInterface {
public:
    ListItemInterface(QListView* view, const QModelIndex& index)
        : m_view(view)
        , m_index(index)
    {
    }

    // The row reads as invalid when the view is deleted, the row is removed or the view now shows
    // another model.
    bool isValid() const override { return m_view && m_index.isValid() && m_view->model() == m_index.model(); }
    QAccessibleInterface* parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }

    QString text(QAccessible::Text t) const override
    {
        if (!isValid())
            return {};
        switch (t) {
        case QAccessible::Name: {
            const QString name = m_index.data(Qt::AccessibleTextRole).toString();
            return name.isEmpty() ? m_index.data(Qt::DisplayRole).toString() : name;
        }
        case QAccessible::Description:
            return m_index.data(Qt::AccessibleDescriptionRole).toString();
        default:
            return {};
        }
    }

    QAccessible::Role role() const override { return QAccessible::ListItem; }

    QAccessible::State state() const override
    {
        QAccessible::State s;
        if (!isValid()) {
            s.invalid = true;
            return s;
        }
        // The viewport in screen coordinates; a row scrolled out of it reads as invisible.
        const QRect shown(m_view->viewport()->mapToGlobal(QPoint(0, 0)), m_view->viewport()->size());
        s.invisible = !m_view->isVisible() || !shown.intersects(rect());
        const Qt::ItemFlags flags = m_index.flags();
        if (flags & Qt::ItemIsSelectable) {
            s.selectable = true;
            s.focusable = true;
            // Only these two selection modes are reported; single selection sets neither flag.
            s.multiSelectable = m_view->selectionMode() == QAbstractItemView::MultiSelection;
            s.extSelectable = m_view->selectionMode() == QAbstractItemView::ExtendedSelection;
        }
        s.disabled = !(flags & Qt::ItemIsEnabled);
        if (const QItemSelectionModel* selection = m_view->selectionModel()) {
            s.selected = selection->isSelected(m_index);
            // The current row is where the keyboard is only while the list has it.
            s.focused = m_view->hasFocus() && selection->currentIndex() == m_index;
        }
        if (flags & Qt::ItemIsUserCheckable) {
            s.checkable = true;
            // The check state is stored in the model as an int and mapped back to Qt::CheckState.
            const auto check = Qt::CheckState(m_index.data(Qt::CheckStateRole).toInt());
            s.checked = check == Qt::Checked;
            s.checkStateMixed = check == Qt::PartiallyChecked;
        }
        return s;
    }

    QRect rect() const override
    {
        if (!isValid())
            return {};
        const QRect row = m_view->visualRect(m_index);
        // A null visual rect (a row not laid out) gives an empty rect rather than a point at the
        // viewport's corner.
        return row.isNull() ? QRect() : QRect(m_view->viewport()->mapToGlobal(row.topLeft()), row.size());
    }

    QStringList actionNames() const override { return {toggleAction()}; }
    void doAction(const QString& name) override
    {
        QItemSelectionModel* selection = m_view ? m_view->selectionModel() : nullptr;
        // There is no action without a selection model, on an invalid row, or when the view allows
        // no selection.
        if (name != toggleAction() || !isValid() || !selection
            || m_view->selectionMode() == QAbstractItemView::NoSelection)
            return;
        // A selected row is deselected. Otherwise single selection clears the others first, and
        // the other modes add the row.
        if (selection->isSelected(m_index))
            selection->select(m_index, QItemSelectionModel::Deselect);
        else if (m_view->selectionMode() == QAbstractItemView::SingleSelection)
            selection->select(m_index, QItemSelectionModel::ClearAndSelect);
        else
            selection->select(m_index, QItemSelectionModel::Select);
    }

    const QPersistentModelIndex& index() const { return m_index; }
    const QListView* view() const { return m_view.data(); }

private:
    QPointer<QListView> m_view;
    QPersistentModelIndex m_index; // follows its row when rows are added or moved above it
};

// A list's children are the rows under its root, in the order the view counts them in its events.
class ListViewInterface : public QAccessibleWidget {
public:
    explicit ListViewInterface(QListView* view)
        : QAccessibleWidget(view, QAccessible::List)
    {
    }

    QListView* view() const { return static_cast<QListView*>(widget()); }

    int childCount() const override
    {
        const QAbstractItemModel* model = view()->model();
        // Only rows directly under the view's root count; with no model there are none.
        return model ? model->rowCount(view()->rootIndex()) : 0;
    }

    QAccessibleInterface* child(int index) const override
    {
        const QAbstractItemModel* model = view()->model();
        if (!model || index < 0)
            return nullptr;
        // The view's model column is used so the index is the cell the list actually shows.
        const QModelIndex row = model->index(index, view()->modelColumn(), view()->rootIndex());
        return row.isValid() ? itemFor(row) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const auto* item = dynamic_cast<const ListItemInterface*>(child);
        // The persistent index's current row is read, so a row that moved reports its new place.
        return item && item->view() == view() && item->isValid() ? item->index().row() : -1;
    }

    QAccessibleInterface* childAt(int x, int y) const override
    {
        // childAt takes screen coordinates; indexAt wants the viewport's.
        const QModelIndex row = view()->indexAt(view()->viewport()->mapFromGlobal(QPoint(x, y)));
        return row.isValid() ? itemFor(row) : nullptr;
    }

    QAccessibleInterface* focusChild() const override
    {
        const QModelIndex current = view()->currentIndex();
        return view()->hasFocus() && current.isValid() ? itemFor(current) : nullptr;
    }

    // The current row reports the keyboard in the list's place: one focused object.
    QAccessible::State state() const override
    {
        QAccessible::State s = QAccessibleWidget::state();
        if (focusChild())
            s.focused = false;
        return s;
    }

private:
    QAccessibleInterface* itemFor(const QModelIndex& row) const
    {
        // Rows removed since (or a model replaced) leave interfaces that read as invalid: dropped
        // once the count of rows or the model changed, not on every look-up (a list may be long).
        const QAbstractItemModel* model = view()->model();
        const int rows = childCount();
        // For example, a list of 50 rows loses 3: 47 differs from the stored 50, so one pass drops
        // the interfaces whose row is gone or whose model is no longer the view's, and 47 is
        // stored.
        if (model != m_modelAtDrop || rows != m_rowsAtDrop) {
            m_items.drop(
                [model](const QPersistentModelIndex& index) { return !index.isValid() || index.model() != model; });
            m_modelAtDrop = model;
            m_rowsAtDrop = rows;
        }
        // Keyed by persistent index, so a row keeps the same interface while it moves.
        return m_items.get(QPersistentModelIndex(row), [&] { return new ListItemInterface(view(), row); });
    }

    mutable PartCache<QPersistentModelIndex> m_items;
    mutable const QAbstractItemModel* m_modelAtDrop = nullptr;
    // -1 is never a row count, so the first look-up always runs a drop pass and stores real
    // values.
    mutable int m_rowsAtDrop = -1;
};

// ---- scroll areas

// The viewport, then the scroll bars' holders and the corner widget while they show, as Qt lists
// them; a child asked for by a place the list no longer has is none.
class ScrollAreaInterface : public QAccessibleWidget {
public:
    explicit ScrollAreaInterface(QAbstractScrollArea* area)
        : QAccessibleWidget(area, QAccessible::Client)
    {
    }

    // Recomputed on each call, since scroll bars and the corner widget show and hide with the
    // content.
    int childCount() const override { return int(parts().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QWidgetList shown = parts();
        // An index past the current list gives none rather than a stale widget.
        return index >= 0 && index < shown.size() ? QAccessible::queryAccessibleInterface(shown.at(index)) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        QWidget* part = child ? qobject_cast<QWidget*>(child->object()) : nullptr;
        // A widget that is not currently listed gives -1 from indexOf.
        return part ? int(parts().indexOf(part)) : -1;
    }

private:
    QAbstractScrollArea* area() const { return static_cast<QAbstractScrollArea*>(widget()); }

    QWidgetList parts() const
    {
        QWidgetList shown;
        if (QWidget* viewport = area()->viewport())
            shown << viewport;
        for (const QScrollBar* bar : {area()->horizontalScrollBar(), area()->verticalScrollBar()}) {
            // The bar's parent widget, the holder Qt places around it, is listed rather than the
            // bar.
            if (bar && bar->isVisible() && bar->parentWidget())
                shown << bar->parentWidget();
        }
        if (QWidget* corner = area()->cornerWidget(); corner && corner->isVisible())
            shown << corner;
        return shown;
    }
};

} // namespace

namespace AccessibleViews {

QAccessibleInterface* interfaceFor(const QString& className, QObject* object)
{
    // qobject_cast guards each branch: a name that matches but an object of another type falls
    // through to null.
    if (className == QLatin1String("QTabBar")) {
        if (auto* bar = qobject_cast<QTabBar*>(object))
            return new TabBarInterface(bar);
    } else if (className == QLatin1String("QListView")) {
        if (auto* view = qobject_cast<QListView*>(object))
            return new ListViewInterface(view);
    } else if (className == QLatin1String("QScrollArea") || className == QLatin1String("QAbstractScrollArea")) {
        // Reached only for scroll areas Qt has no closer interface for (not a text box or a list).
        if (auto* area = qobject_cast<QAbstractScrollArea*>(object))
            return new ScrollAreaInterface(area);
    }
    // Any other class gets no interface here, so it is left to Qt's own.
    return nullptr;
}

} // namespace AccessibleViews
