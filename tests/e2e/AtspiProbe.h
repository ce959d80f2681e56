#pragma once

// The application under test as a screen reader reads it: its tree on the accessibility bus
// (roles, names, states) and the events it sends there. Built on libatspi, the library screen
// readers use; the events arrive through the GLib main loop that Qt's event loop runs.
#include <QHash>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTest>

#include <algorithm>
#include <optional>

#undef signals // GLib uses the name
#include <atspi/atspi.h>
#define signals Q_SIGNALS

struct BusNode {
    QString role;
    QString name;
    QString parent;     // the parent's role and name
    QString window;     // the role and name of the window it is in
    QStringList around; // the names of the nodes it is in, its window's included
    bool showing = false;
    bool selected = false;
    bool focused = false;
    QRect focusedRect; // on the screen, read only for the focused node
    AtspiRole roleId = ATSPI_ROLE_INVALID;
};

struct BusEvent {
    QString type;
    QString role;
    QString name;
    int detail1 = 0;
};

class AtspiProbe {
public:
    AtspiProbe()
    {
        atspi_init();
        m_listener = atspi_event_listener_new(&AtspiProbe::onEvent, this, nullptr);
        for (const char* type : {"object:property-change:accessible-name", "object:state-changed:selected", "focus:"})
            atspi_event_listener_register(m_listener, type, nullptr);
    }
    ~AtspiProbe()
    {
        for (const char* type : {"object:property-change:accessible-name", "object:state-changed:selected", "focus:"})
            atspi_event_listener_deregister(m_listener, type, nullptr);
        g_object_unref(m_listener);
    }

    void watch(qint64 pid) { m_pid = pid; }
    QList<BusEvent> events; // of the watched process, in order

    // Every showing node of the process's tree down to `depth` levels (bounded), depth first.
    QList<BusNode> showingNodes(qint64 pid, int depth = 41) const
    {
        QList<BusNode> nodes;
        AtspiAccessible* app = application(pid);
        if (!app)
            return nodes;
        walk(app, nodes, 41 - depth, QStringLiteral("application"));
        g_object_unref(app);
        return nodes;
    }

    // The showing node of the process that has the keyboard, as a screen reader reads the whole
    // tree, if the bus reports one.
    std::optional<BusNode> focusedNode(qint64 pid) const
    {
        for (const BusNode& node : showingNodes(pid)) {
            if (node.focused && node.focusedRect.isValid())
                return node;
        }
        return std::nullopt;
    }

    // A showing node of the process is named `name`.
    bool shows(qint64 pid, const QString& name) const
    {
        const QList<BusNode> nodes = showingNodes(pid);
        return std::any_of(nodes.begin(), nodes.end(), [&](const BusNode& node) { return node.name == name; });
    }

    // The showing controls of the process that a screen reader's user cannot tell by name: without
    // a name, as "role (in parent)" entries; sharing theirs with another control, a panel or the
    // window itself, as "role "name" twice (in window)"; or with a window or group around them (a
    // list in a panel of its name, a tab in a bar read as that tab), as "role "name" inside its
    // like (in parent)". No two names alike in a window: a reader that names the window, the
    // panel and the control around the focus says one thing thrice.
    QStringList misnamedControls(qint64 pid) const
    {
        QStringList misnamed;
        QHash<std::pair<QString, QString>, int> seen; // (window, name) → controls, panels and the window
        for (const BusNode& node : showingNodes(pid)) {
            const bool control = isControl(node.roleId);
            if (control && node.name.trimmed().isEmpty())
                misnamed << QStringLiteral("%1 (in %2)").arg(node.role, node.parent);
            else if ((control || isHolder(node.roleId)) && !node.name.trimmed().isEmpty()
                && ++seen[{node.window, node.name}] == 2)
                misnamed << QStringLiteral("%1 \"%2\" twice (in %3)").arg(node.role, node.name, node.window);
            else if (control && node.around.contains(node.name))
                misnamed << QStringLiteral("%1 \"%2\" inside its like (in %3)").arg(node.role, node.name, node.parent);
        }
        return misnamed;
    }

    // press(), once a control named `name` shows (within `timeoutMs`).
    bool pressWhenShown(qint64 pid, const QString& name, int timeoutMs = 10000) const
    {
        return QTest::qWaitFor([&] { return press(pid, name); }, timeoutMs);
    }

    // Does the first action (press, click) of the first showing node of the process that is
    // named `name` and has actions, as a screen reader's user would. False when there is none.
    bool press(qint64 pid, const QString& name) const
    {
        AtspiAccessible* app = application(pid);
        if (!app)
            return false;
        AtspiAccessible* target = find(app, name, 0);
        g_object_unref(app);
        if (!target)
            return false;
        AtspiAction* action = atspi_accessible_get_action_iface(target);
        GError* error = nullptr;
        const bool done = action && atspi_action_do_action(action, 0, &error);
        g_clear_error(&error);
        if (action)
            g_object_unref(action);
        g_object_unref(target);
        return done;
    }

    // press(), inside the open menu the process lists under its application (its tray menu,
    // listed while it is open). False while none is open, or it shows no item named `name`.
    bool pressInMenu(qint64 pid, const QString& name) const
    {
        AtspiAccessible* menu = openMenu(pid);
        if (!menu)
            return false;
        AtspiAccessible* item = find(menu, name, 0);
        g_object_unref(menu);
        if (!item)
            return false;
        AtspiAction* action = atspi_accessible_get_action_iface(item);
        GError* error = nullptr;
        const bool done = action && atspi_action_do_action(action, 0, &error);
        g_clear_error(&error);
        if (action)
            g_object_unref(action);
        g_object_unref(item);
        return done;
    }

    // The process lists an open menu under its application.
    bool menuOpen(qint64 pid) const
    {
        AtspiAccessible* menu = openMenu(pid);
        if (menu)
            g_object_unref(menu);
        return menu != nullptr;
    }

    // Where the first showing node of the process that is named `name` and has actions is on the
    // screen; empty when there is none.
    QRect screenRectOf(qint64 pid, const QString& name) const
    {
        AtspiAccessible* app = application(pid);
        if (!app)
            return {};
        AtspiAccessible* target = find(app, name, 0);
        g_object_unref(app);
        if (!target)
            return {};
        const QRect rect = extentsOf(target);
        g_object_unref(target);
        return rect;
    }

    // The names of the process's windows in its tree, shown or hidden.
    QStringList windowNames(qint64 pid) const
    {
        QStringList names;
        AtspiAccessible* app = application(pid);
        if (!app)
            return names;
        const gint count = atspi_accessible_get_child_count(app, nullptr);
        for (gint i = 0; i < count; ++i) {
            if (AtspiAccessible* child = atspi_accessible_get_child_at_index(app, i, nullptr)) {
                names << text(atspi_accessible_get_name(child, nullptr));
                g_object_unref(child);
            }
        }
        g_object_unref(app);
        return names;
    }

    static bool isControl(AtspiRole role)
    {
        switch (role) {
        case ATSPI_ROLE_PUSH_BUTTON:
        case ATSPI_ROLE_TOGGLE_BUTTON:
        case ATSPI_ROLE_CHECK_BOX:
        case ATSPI_ROLE_RADIO_BUTTON:
        case ATSPI_ROLE_TEXT:
        case ATSPI_ROLE_ENTRY:
        case ATSPI_ROLE_PASSWORD_TEXT:
        case ATSPI_ROLE_LIST:
        case ATSPI_ROLE_LIST_BOX:
        case ATSPI_ROLE_COMBO_BOX:
        case ATSPI_ROLE_SPIN_BUTTON:
        case ATSPI_ROLE_SLIDER:
        case ATSPI_ROLE_PAGE_TAB:
            return true;
        default:
            return false;
        }
    }

    // The roles of what holds controls, windows included: a reader names them around the focus.
    static bool isHolder(AtspiRole role)
    {
        switch (role) {
        case ATSPI_ROLE_FRAME:
        case ATSPI_ROLE_DIALOG:
        case ATSPI_ROLE_WINDOW:
        case ATSPI_ROLE_PANEL:
        case ATSPI_ROLE_FILLER:
        case ATSPI_ROLE_PAGE_TAB_LIST:
        case ATSPI_ROLE_SCROLL_PANE:
        case ATSPI_ROLE_GROUPING:
        case ATSPI_ROLE_LAYERED_PANE:
        case ATSPI_ROLE_SPLIT_PANE:
            return true;
        default:
            return false;
        }
    }

private:
    static QString text(gchar* value)
    {
        const QString result = QString::fromUtf8(value ? value : "");
        g_free(value);
        return result;
    }

    static AtspiAccessible* application(qint64 pid)
    {
        AtspiAccessible* desktop = atspi_get_desktop(0);
        AtspiAccessible* found = nullptr;
        const gint count = atspi_accessible_get_child_count(desktop, nullptr);
        for (gint i = 0; i < count && !found; ++i) {
            AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
            if (app && atspi_accessible_get_process_id(app, nullptr) == guint(pid))
                found = app;
            else if (app)
                g_object_unref(app);
        }
        g_object_unref(desktop);
        return found;
    }

    // The showing menu directly under the process's application, referenced; null when none is.
    static AtspiAccessible* openMenu(qint64 pid)
    {
        AtspiAccessible* app = application(pid);
        if (!app)
            return nullptr;
        AtspiAccessible* menu = nullptr;
        const gint count = atspi_accessible_get_child_count(app, nullptr);
        for (gint i = 0; i < count && !menu; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(app, i, nullptr);
            if (!child)
                continue;
            const AtspiRole role = atspi_accessible_get_role(child, nullptr);
            AtspiStateSet* states = atspi_accessible_get_state_set(child);
            const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            if (states)
                g_object_unref(states);
            if (showing && (role == ATSPI_ROLE_POPUP_MENU || role == ATSPI_ROLE_MENU))
                menu = child;
            else
                g_object_unref(child);
        }
        g_object_unref(app);
        return menu;
    }

    static QRect extentsOf(AtspiAccessible* node)
    {
        QRect rect;
        if (AtspiComponent* component = atspi_accessible_get_component_iface(node)) {
            if (AtspiRect* extents = atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr)) {
                rect = QRect(extents->x, extents->y, extents->width, extents->height);
                g_free(extents);
            }
            g_object_unref(component);
        }
        return rect;
    }

    // A showing node named `name` that offers actions, referenced; depth first, bounded.
    static AtspiAccessible* find(AtspiAccessible* node, const QString& name, int depth)
    {
        if (depth > 40)
            return nullptr;
        const gint count = atspi_accessible_get_child_count(node, nullptr);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            if (!child)
                continue;
            AtspiStateSet* states = atspi_accessible_get_state_set(child);
            const bool showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            if (states)
                g_object_unref(states);
            if (showing) {
                AtspiAction* action = atspi_accessible_get_action_iface(child);
                const bool actionable = action && atspi_action_get_n_actions(action, nullptr) > 0;
                if (action)
                    g_object_unref(action);
                if (actionable && text(atspi_accessible_get_name(child, nullptr)) == name)
                    return child;
                if (AtspiAccessible* found = find(child, name, depth + 1)) {
                    g_object_unref(child);
                    return found;
                }
            }
            g_object_unref(child);
        }
        return nullptr;
    }

    // `window` is empty under the application, where the windows are.
    static void walk(AtspiAccessible* node, QList<BusNode>& nodes, int depth, const QString& path,
        const QString& window = {}, const QStringList& around = {})
    {
        if (depth > 40 || nodes.size() > 3000)
            return;
        const gint count = atspi_accessible_get_child_count(node, nullptr);
        for (gint i = 0; i < count; ++i) {
            AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
            if (!child)
                continue;
            AtspiStateSet* states = atspi_accessible_get_state_set(child);
            BusNode info;
            info.showing = states && atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
            info.selected = states && atspi_state_set_contains(states, ATSPI_STATE_SELECTED);
            info.focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
            if (states)
                g_object_unref(states);
            if (info.showing) {
                info.roleId = atspi_accessible_get_role(child, nullptr);
                info.role = text(atspi_accessible_get_role_name(child, nullptr));
                info.name = text(atspi_accessible_get_name(child, nullptr));
                info.parent = path;
                const QString own = QStringLiteral("%1 \"%2\"").arg(info.role, info.name);
                info.window = window.isEmpty() ? own : window;
                info.around = around;
                if (info.focused)
                    info.focusedRect = extentsOf(child);
                nodes.append(info);
                walk(child, nodes, depth + 1, own, info.window,
                    info.name.isEmpty() ? around : around + QStringList{info.name});
            }
            g_object_unref(child);
        }
    }

    static void onEvent(AtspiEvent* event, void* data)
    {
        auto* self = static_cast<AtspiProbe*>(data);
        if (self->m_pid && event->source) {
            GError* error = nullptr;
            const guint pid = atspi_accessible_get_process_id(event->source, &error);
            if (!error && pid == guint(self->m_pid)) {
                BusEvent seen;
                seen.type = QString::fromUtf8(event->type);
                seen.role = text(atspi_accessible_get_role_name(event->source, nullptr));
                // A change of name carries the new name: the object may have another one by now.
                if (G_VALUE_HOLDS_STRING(&event->any_data))
                    seen.name = QString::fromUtf8(g_value_get_string(&event->any_data));
                else
                    seen.name = text(atspi_accessible_get_name(event->source, nullptr));
                seen.detail1 = event->detail1;
                self->events.append(seen);
            }
            g_clear_error(&error);
        }
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }

    AtspiEventListener* m_listener = nullptr;
    qint64 m_pid = 0;
};
