/*
 * Builds a window whose column mirrors a QMenu's visible actions. setMenu makes a fresh content
 * widget, fills it with one control per action through controlFor, and appends it to the column,
 * retiring the previous one. The controls use the menu's own QActions, so a click runs the menu's
 * action and each button follows that action's state.
 */
#include "MenuActionsWindow.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Picks one widget per action: a sunken line for a separator, a plain-text label for a disabled
// action without a submenu, and otherwise a text-only tool button driven by the action.
QWidget* controlFor(QAction* action)
{
    if (action->isSeparator()) {
        auto* line = new QFrame;
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        return line;
    }
    // The menu's information lines ("Fix current line: ⌥S") are not actions.
    if (!action->isEnabled() && !action->menu()) {
        auto* label = new QLabel(action->text());
        label->setTextFormat(Qt::PlainText);
        label->setAccessibleName(action->text());
        return label;
    }
    auto* button = new QToolButton;
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setAccessibleName(action->text());
    // InstantPopup makes a click on a submenu's button open the submenu at once instead of
    // triggering the action.
    if (action->menu())
        button->setPopupMode(QToolButton::InstantPopup);
    // setDefaultAction takes the text without a trailing ellipsis; the menu's wording is kept.
    button->setText(action->text());
    return button;
}

} // namespace

MenuActionsWindow::MenuActionsWindow(QWidget* parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("trayFallbackWindow"));
    setWindowTitle(QStringLiteral("Quillo"));
    setAccessibleName(tr("Quillo menu"));
    setMinimumWidth(280);
    m_column->setContentsMargins(12, 12, 12, 12);
    // The window's minimum size follows the column's, so a longer list of controls is never cut
    // off.
    m_column->setSizeConstraint(QLayout::SetMinimumSize);
}

void MenuActionsWindow::setMenu(QMenu* menu)
{
    // Later: one of the old buttons may be the one whose click rebuilt the menu.
    if (m_content) {
        // Hidden now so the old and new lists never show together; deleted from the event loop,
        // after any click still being handled has returned.
        m_content->hide();
        m_content->deleteLater();
    }
    m_menu = menu;
    auto* content = new QWidget;
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(4);
    if (menu) {
        // Hidden actions get no control; a null menu leaves an empty content widget.
        for (QAction* action : menu->actions()) {
            if (action->isVisible())
                list->addWidget(controlFor(action));
        }
    }
    m_column->addWidget(content);
    m_content = content;
}

QMenu* MenuActionsWindow::menu() const { return m_menu; }
