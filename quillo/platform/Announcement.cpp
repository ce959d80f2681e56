#include "Announcement.h"

#include "AccessibleViews.h"

#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace {

const char kRoleProperty[] = "_quillo_accessibleRole";

// A widget that hands the keyboard on to another (its focus proxy) is not where the keyboard is:
// the other one reports it. Qt counts the focus as the widget's own as well.
QAccessible::State withOwnFocusOnly(QAccessible::State state, const QWidget* widget)
{
    if (state.focused && QApplication::focusWidget() != widget)
        state.focused = false;
    return state;
}

class RoleInterface : public QAccessibleWidget {
public:
    RoleInterface(QWidget* widget, QAccessible::Role role)
        : QAccessibleWidget(widget, role)
    {
    }

    QString text(QAccessible::Text t) const override
    {
        // A label of ours keeps reading as its text when it has no name of its own.
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty()) {
            if (auto* label = qobject_cast<const QLabel*>(widget()))
                return label->text();
        }
        return QAccessibleWidget::text(t);
    }

    QAccessible::State state() const override { return withOwnFocusOnly(QAccessibleWidget::state(), widget()); }
};

// A widget of a plain class: a frame or a dialog while it is a window, a filler (Qt's own role
// for it) while it sits in another window. Asked each time: a widget built alone is often
// placed in a window later.
class PlainWidgetInterface : public QAccessibleWidget {
public:
    explicit PlainWidgetInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Client)
    {
    }

    QAccessible::Role role() const override
    {
        const QWidget* w = widget();
        if (!w->isWindow())
            return QAccessible::Client;
        switch (w->windowType()) {
        case Qt::Dialog:
        case Qt::Sheet:
            return QAccessible::Dialog;
        case Qt::Window:
        case Qt::Tool:
            return QAccessible::Window;
        case Qt::Popup:
            // A popover of its own; the popup list of a combo box stays what Qt makes of it.
            return w->parentWidget() ? QAccessible::Client : QAccessible::Window;
        default:
            return QAccessible::Client;
        }
    }

    QAccessible::State state() const override { return withOwnFocusOnly(QAccessibleWidget::state(), widget()); }
};

// Qt's application object with its windows on screen: Qt lists hidden ones too (a closed window
// kept for its next showing), which a screen reader would find for the rest of the run. The open
// popup windows that have no window above them (the tray menu), which Qt leaves out, are among
// them; a submenu stays under its menu.
class ApplicationInterface : public QAccessibleApplication {
public:
    int childCount() const override { return int(shownWindows().size()); }

    QAccessibleInterface* child(int index) const override
    {
        const QList<QAccessibleInterface*> shown = shownWindows();
        return index >= 0 && index < shown.size() ? shown.at(index) : nullptr;
    }

    int indexOfChild(const QAccessibleInterface* child) const override
    {
        const QList<QAccessibleInterface*> shown = shownWindows();
        const auto found = std::find(shown.begin(), shown.end(), child);
        return child && found != shown.end() ? int(found - shown.begin()) : -1;
    }

private:
    QList<QAccessibleInterface*> shownWindows() const
    {
        QList<QAccessibleInterface*> shown;
        for (int i = 0; i < QAccessibleApplication::childCount(); ++i) {
            QAccessibleInterface* window = QAccessibleApplication::child(i);
            if (window && !window->state().invisible)
                shown << window;
        }
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->windowType() != Qt::Popup || !window->isVisible())
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
            QAccessibleInterface* parent = iface ? iface->parent() : nullptr;
            if (parent && parent->object() == qApp)
                shown << iface;
        }
        return shown;
    }
};

QAccessibleInterface* roleFactory(const QString& className, QObject* object)
{
    if (!object)
        return nullptr;
    if (object == qApp && qobject_cast<QApplication*>(object))
        return new ApplicationInterface;
    if (!object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (role.isValid())
        return new RoleInterface(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
    if (QAccessibleInterface* view = AccessibleViews::interfaceFor(className, object))
        return view;
    // Reached for a class of ours only when Qt knows none of the classes between it and QWidget.
    if (className == QLatin1String("QWidget"))
        return new PlainWidgetInterface(static_cast<QWidget*>(object));
    return nullptr;
}

void installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

namespace Announcement {

void setRole(QWidget* widget, QAccessible::Role role)
{
    installFactory();
    widget->setProperty(kRoleProperty, int(role));
    // An interface made before (a label announces its text while it is built) keeps its old
    // role: drop it, the next query makes one with the new role.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role)
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void installWindowRoles()
{
    installFactory();
    // An application object Qt made before keeps its list without popups: drop it.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(qApp);
        made && !dynamic_cast<ApplicationInterface*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

void announce(QWidget* widget, const QString& text)
{
    if (widget->accessibleName() != text) {
        widget->setAccessibleName(text); // tells assistive technologies itself
        return;
    }
    QAccessibleEvent event(widget, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&event);
}

} // namespace Announcement

NoticeLabel::NoticeLabel(const QString& text, QWidget* parent)
    : QLabel(parent)
{
    Announcement::setRole(this, QAccessible::Notification);
    setText(text);
}

void NoticeLabel::setMessage(const QString& text)
{
    if (text.isEmpty()) {
        setText(text);
        hide();
        return;
    }
    if (isVisible())
        Announcement::announce(this, text); // the name first: the label then sends no change of its own
    setText(text);
    show(); // heard in showEvent once it appears
}

void NoticeLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    if (!text().isEmpty())
        Announcement::announce(this, text());
}

NoticePanel::NoticePanel(QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags)
{
    Announcement::setRole(this, QAccessible::Notification);
}

void NoticePanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Announcement::announce(this, accessibleName());
}
