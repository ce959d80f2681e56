/*
 * Shows a searchable grid of the bundled symbols in a dialog and reports the chosen symbol's
 * stored name. Each change of the search text refills the grid from SymbolIcons::names() through
 * matching(), keeping the stored name in each item's user role and showing the description as its
 * text. The symbol passed in is reselected whenever it survives the filter, and Choose is enabled
 * only while an item is current. An event filter on the search field sends Down into the grid and
 * lets Return accept straight from the field.
 */
#include "SymbolPickerDialog.h"

#include "PromptEditorStyle.h"
#include "SymbolIcons.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

SymbolPickerDialog::SymbolPickerDialog(const QString& currentSymbol, QWidget* parent)
    : QDialog(parent)
    , m_current(currentSymbol)
    , m_search(new QLineEdit(this))
    , m_grid(new QListWidget(this))
{
    using namespace PromptEditorStyle;
    setWindowTitle(tr("Choose an Icon"));
    setAccessibleName(tr("Choose an icon"));
    setWindowModality(Qt::WindowModal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);

    auto* searchLabel = new QLabel(tr("Search icons"), this);
    searchLabel->setFont(PromptEditorStyle::font(13, QFont::DemiBold));
    searchLabel->setBuddy(m_search);
    column->addWidget(searchLabel);
    m_search->setPlaceholderText(tr("Type part of a name, e.g. arrow"));
    m_search->setAccessibleName(tr("Search icons"));
    m_search->setAccessibleDescription(tr("Down moves to the icons"));
    m_search->setClearButtonEnabled(true);
    m_search->setFont(PromptEditorStyle::font(14));
    // The filter lets the search field hand Down to the grid and Return to the dialog; see
    // eventFilter.
    m_search->installEventFilter(this);
    column->addWidget(m_search);

    const int side = scaled(24);
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setMovement(QListView::Static);
    m_grid->setWrapping(true);
    m_grid->setWordWrap(true); // long names take two lines rather than an ellipsis
    m_grid->setTextElideMode(Qt::ElideNone);
    m_grid->setIconSize(QSize(side, side));
    // Each cell is 120 scaled pixels wide and the icon plus 60 scaled pixels high, leaving room
    // under the icon for the wrapped names.
    m_grid->setGridSize(QSize(scaled(120), side + scaled(60)));
    m_grid->setSpacing(4);
    m_grid->setFont(PromptEditorStyle::font(11));
    m_grid->setAccessibleName(tr("Icons"));
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setMinimumSize(scaled(120) * 4 + 40, scaled(320));
    column->addWidget(m_grid, 1);

    auto* buttons = new QDialogButtonBox(this);
    m_choose = buttons->addButton(tr("Choose"), QDialogButtonBox::AcceptRole);
    m_choose->setAccessibleName(tr("Choose icon"));
    QPushButton* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setAccessibleName(tr("Cancel"));
    column->addWidget(buttons);

    // Accepts only while the dialog is shown and an icon with a stored name is current; otherwise
    // the click leaves the dialog open.
    connect(buttons, &QDialogButtonBox::accepted, this, [this] {
        if (isVisible() && !selectedSymbol().isEmpty())
            accept();
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Activating an item, such as by a double click, chooses it at once.
    connect(m_grid, &QListWidget::itemActivated, this, [this] {
        if (isVisible())
            accept();
    });
    connect(m_grid, &QListWidget::currentItemChanged, this, &SymbolPickerDialog::updateChooseButton);
    connect(m_search, &QLineEdit::textChanged, this, &SymbolPickerDialog::fill);
    // Fills the grid before the first keystroke, with the current symbol selected if it is among
    // the names.
    fill(QString());
    m_search->setFocus(Qt::OtherFocusReason);
}

QStringList SymbolPickerDialog::matching(const QStringList& names, const QString& search)
{
    // Spaces are trimmed and collapsed, so "  arrow   forward " becomes "arrow forward" and
    // matches a name "arrow.forward" through its spelled form.
    const QString wanted = search.simplified();
    if (wanted.isEmpty())
        return names;
    QStringList found;
    for (const QString& name : names) {
        // What it shows, or its stored name with the dots read as spaces ("arrow forward").
        const QString spelled = QString(name).replace(QLatin1Char('.'), QLatin1Char(' '));
        if (SymbolIcons::description(name).contains(wanted, Qt::CaseInsensitive)
            || spelled.contains(wanted, Qt::CaseInsensitive) || name.contains(wanted, Qt::CaseInsensitive))
            found << name;
    }
    return found;
}

void SymbolPickerDialog::fill(const QString& search)
{
    // Rebuilt from scratch on every change of the search: the items and the current row go, and
    // the symbol in use is looked for again below.
    m_grid->clear();
    const QColor color = PromptEditorStyle::accent();
    const int side = m_grid->iconSize().width();
    for (const QString& name : matching(SymbolIcons::names(), search)) {
        auto* item = new QListWidgetItem(SymbolIcons::icon(name, color, side), SymbolIcons::description(name), m_grid);
        item->setData(Qt::UserRole, name);
        item->setToolTip(name);
        item->setData(Qt::AccessibleTextRole, SymbolIcons::description(name));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The icon in use stays selected whenever it survives the filter.
        if (name == m_current)
            m_grid->setCurrentItem(item);
    }
    // With an empty search and the icon in use not found, nothing is selected and Choose stays
    // off; any search selects its first match so that Return chooses it.
    if (!m_grid->currentItem() && m_grid->count() > 0 && !search.isEmpty())
        m_grid->setCurrentRow(0);
    updateChooseButton();
    // Once the grid is laid out: the current icon in view, the others around it.
    QTimer::singleShot(0, m_grid, [grid = m_grid] {
        if (grid->currentItem())
            grid->scrollToItem(grid->currentItem(), QAbstractItemView::PositionAtCenter);
        else
            grid->scrollToTop();
    });
}

QString SymbolPickerDialog::selectedSymbol() const
{
    const QListWidgetItem* item = m_grid->currentItem();
    return item ? item->data(Qt::UserRole).toString() : QString();
}

void SymbolPickerDialog::updateChooseButton() { m_choose->setEnabled(m_grid->currentItem() != nullptr); }

bool SymbolPickerDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // With no icons shown, Down stays with the field; otherwise it selects the first icon if
        // none is current and moves the focus, and the field never sees the key.
        if (key->key() == Qt::Key_Down && m_grid->count() > 0) {
            if (!m_grid->currentItem())
                m_grid->setCurrentRow(0);
            m_grid->setFocus(Qt::TabFocusReason);
            return true;
        }
        // Return chooses the current icon straight from the field; with none current, the key goes
        // on as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && m_grid->currentItem()) {
            accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
