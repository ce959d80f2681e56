#include "Announcement.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

const char kRoleProperty[] = "_quillo_accessibleRole";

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
};

QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType())
        return nullptr;
    const QVariant role = object->property(kRoleProperty);
    if (!role.isValid())
        return nullptr;
    return new RoleInterface(static_cast<QWidget*>(object), QAccessible::Role(role.toInt()));
}

} // namespace

namespace Announcement {

void setRole(QWidget* widget, QAccessible::Role role)
{
    static const bool installed = [] {
        QAccessible::installFactory(roleFactory);
        return true;
    }();
    Q_UNUSED(installed);
    widget->setProperty(kRoleProperty, int(role));
    // An interface made before (a label announces its text while it is built) keeps its old
    // role: drop it, the next query makes one with the new role.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget); made && made->role() != role)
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

void NoticeLabel::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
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
