/*
 * Reads, through libatspi, the selected text of a process's focused element and a described tree
 * of one of its windows, both bounded by a deadline. Every call into the application goes through
 * Calls. Calls times each one, drops its GError, and marks the application stalled once a single
 * call takes 80% of the call time-out or the overall deadline passes. The walks check ok() at each
 * step and stop early. selection finds the process's roots, its windows and the first focused
 * element, then reads that element's text range. windowTree picks a window and describes it within
 * node and depth limits.
 */
#include "AtspiReader.h"

#include "WindowMatch.h"

#include <atspi/atspi.h>

#include <memory>
#include <vector>

namespace AtspiReader {
namespace {

using Clock = std::chrono::steady_clock;

// Deleter that lets Element and Text release their GObject reference on scope exit; null is
// ignored.
struct Unref {
    void operator()(gpointer object) const
    {
        if (object)
            g_object_unref(object);
    }
};
using Element = std::unique_ptr<AtspiAccessible, Unref>;
using Text = std::unique_ptr<AtspiText, Unref>;

// All flags stay false when the state set cannot be read.
struct States {
    bool showing = false;
    bool focused = false;
    bool active = false;
    bool editable = false;
};

// Takes ownership of a g_malloc'd string: converts it from UTF-8 and frees it; null gives a null
// QString.
QString takeString(gchar* text)
{
    const QString result = text ? QString::fromUtf8(text) : QString();
    g_free(text);
    return result;
}

// Every call into another application goes through here: it is timed, its error dropped (a failed
// read counts as an absent value), and a call that took about the time-out marks the application
// as not answering.
class Calls {
public:
    // m_slow is 80% of the per-call time-out in integer math: 500 ms gives 400 ms, and 9 ms gives
    // 7.
    Calls(Deadline deadline, int callTimeoutMs)
        : m_deadline(deadline)
        , m_slow(std::chrono::milliseconds(callTimeoutMs * 8 / 10))
    {
    }

    // Once a call was slow or the deadline has passed, ok() stays false and stalled() stays true
    // for the rest of this Calls.
    bool ok() const { return !m_stalled && Clock::now() < m_deadline; }
    bool stalled() const { return m_stalled || Clock::now() >= m_deadline; }

    // The result is returned even when an error was set, so whatever the call gives on error
    // counts as an absent value. A slow call sets the flag even when it succeeded.
    template <typename Call>
    auto run(Call&& call)
    {
        const auto start = Clock::now();
        GError* error = nullptr;
        auto result = call(&error);
        if (Clock::now() - start >= m_slow)
            m_stalled = true;
        if (error)
            g_error_free(error);
        return result;
    }

    int childCount(AtspiAccessible* element)
    {
        return run([&](GError** e) { return atspi_accessible_get_child_count(element, e); });
    }
    Element child(AtspiAccessible* element, int index)
    {
        return Element(run([&](GError** e) { return atspi_accessible_get_child_at_index(element, index, e); }));
    }
    AtspiRole role(AtspiAccessible* element)
    {
        return run([&](GError** e) { return atspi_accessible_get_role(element, e); });
    }
    // atspi_accessible_get_state_set takes no GError, so the wrapper ignores its slot; the set is
    // unreffed after the four flags are read.
    States states(AtspiAccessible* element)
    {
        AtspiStateSet* set = run([&](GError**) { return atspi_accessible_get_state_set(element); });
        States states;
        if (set) {
            states.showing = atspi_state_set_contains(set, ATSPI_STATE_SHOWING);
            states.focused = atspi_state_set_contains(set, ATSPI_STATE_FOCUSED);
            states.active = atspi_state_set_contains(set, ATSPI_STATE_ACTIVE);
            states.editable = atspi_state_set_contains(set, ATSPI_STATE_EDITABLE);
            g_object_unref(set);
        }
        return states;
    }

private:
    Deadline m_deadline;
    Clock::duration m_slow;
    bool m_stalled = false;
};

// The accessibility roots of process `pid` (usually one).
std::vector<Element> applications(Calls& calls, qint64 pid)
{
    // The desktop's applications are scanned until calls stall, so the list may be partial; a
    // missing desktop gives no roots.
    std::vector<Element> found;
    Element desktop(atspi_get_desktop(0));
    if (!desktop)
        return found;
    const int count = calls.childCount(desktop.get());
    for (int i = 0; i < count && calls.ok(); ++i) {
        Element application = calls.child(desktop.get(), i);
        if (!application)
            continue;
        // Answered by the bus daemon, not by the application: cheap even when it hangs.
        const guint processId = calls.run(
            [&](GError** e) { return atspi_accessible_get_process_id(application.get(), e); });
        // The guint process id is widened before the comparison.
        if (qint64(processId) == pid)
            found.push_back(std::move(application));
    }
    return found;
}

// The application's top-level windows, the active one first; all of them when none says it is active.
std::vector<Element> windows(Calls& calls, const std::vector<Element>& applications)
{
    // Windows are split by their active state, and the others are dropped whenever any window is
    // active: the result holds only the active windows or, when none is active, all of them.
    std::vector<Element> active, others;
    for (const Element& application : applications) {
        const int count = calls.childCount(application.get());
        for (int i = 0; i < count && calls.ok(); ++i) {
            Element window = calls.child(application.get(), i);
            if (!window)
                continue;
            (calls.states(window.get()).active ? active : others).push_back(std::move(window));
        }
    }
    if (active.empty())
        return others;
    return active;
}

// The focused element under `element`, and its states (`found`): asked once, on the way.
Element findFocused(Calls& calls, AtspiAccessible* element, int depth, int& visited, States& found)
{
    // visited is shared by the caller across every window searched, so maxTreeNodes caps the whole
    // search, not one window.
    if (!calls.ok() || ++visited > AccessibilityService::maxTreeNodes)
        return nullptr;
    const States states = calls.states(element);
    if (states.focused) {
        found = states;
        // g_object_ref gives the returned Element its own reference; element itself remains owned
        // by its caller's Element.
        return Element(static_cast<AtspiAccessible*>(g_object_ref(element)));
    }
    // Hidden branches (other tabs, closed menus) cannot hold the focus the user types in.
    if ((depth > 0 && !states.showing) || depth >= AccessibilityService::maxTreeDepth)
        return nullptr;
    const int count = calls.childCount(element);
    for (int i = 0; i < count && calls.ok(); ++i) {
        Element child = calls.child(element, i);
        if (!child)
            continue;
        if (Element focused = findFocused(calls, child.get(), depth + 1, visited, found))
            return focused;
    }
    return nullptr;
}

// The element's place on the screen; nothing when it has none.
std::optional<QRect> extents(Calls& calls, AtspiAccessible* element)
{
    // The component interface is a separate reference, released after the query. Extents are in
    // screen coordinates, and a rect with width and height both 0 counts as no place.
    std::optional<QRect> frame;
    if (AtspiComponent* component = atspi_accessible_get_component_iface(element)) {
        AtspiRect* rect = calls.run(
            [&](GError** e) { return atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, e); });
        if (rect) {
            if (rect->width > 0 || rect->height > 0)
                frame = QRect(rect->x, rect->y, rect->width, rect->height);
            g_free(rect);
        }
        g_object_unref(component);
    }
    return frame;
}

// Reads the characters from start to end; a failed read gives an empty string.
QString textRange(Calls& calls, AtspiText* text, int start, int end)
{
    return takeString(calls.run([&](GError** e) { return atspi_text_get_text(text, start, end, e); }));
}

} // namespace

namespace {

using Selection = AccessibilityService::Selection;

// All other fields keep their defaults.
Selection withStatus(Selection::Status status, bool terminal = false)
{
    Selection selection;
    selection.status = status;
    selection.terminal = terminal;
    return selection;
}

// Gives nullopt for a hidden element below the root, for a password field, or once the node limit
// or deadline is hit; the parent then skips that child. The root, at depth 0, is kept even when
// not showing.
std::optional<AccessibilityElementInfo> describe(Calls& calls, AtspiAccessible* element, int depth, int& visited)
{
    if (!calls.ok() || visited >= AccessibilityService::maxTreeNodes)
        return std::nullopt;
    // The check comes before the increment, so at most maxTreeNodes elements are visited.
    ++visited;
    const States states = calls.states(element);
    if (!calls.ok() || (depth > 0 && !states.showing))
        return std::nullopt;
    const AtspiRole role = calls.role(element);
    if (!calls.ok() || role == ATSPI_ROLE_PASSWORD_TEXT)
        return std::nullopt; // a password field is never read, not even its length

    AccessibilityElementInfo info;
    info.depth = depth;
    info.role = takeString(atspi_role_get_name(role));
    const QString name = takeString(calls.run([&](GError** e) { return atspi_accessible_get_name(element, e); }));
    const QString description = takeString(
        calls.run([&](GError** e) { return atspi_accessible_get_description(element, e); }));
    if (!name.isEmpty())
        info.labels << name;
    if (!description.isEmpty())
        info.labels << description;

    if (Text text{atspi_accessible_get_text_iface(element)}) {
        const int count = calls.run([&](GError** e) { return atspi_text_get_character_count(text.get(), e); });
        // A negative count leaves text unset. Otherwise the read is capped at maxElementChars, so
        // with a cap of 1000 a 5000-character text yields its first 1000.
        if (count >= 0)
            info.text = count ? textRange(calls, text.get(), 0, qMin(count, AccessibilityService::maxElementChars))
                              : QString();
        // Only an editable text has its selection read, and only the first selection.
        if (states.editable) {
            info.selectedText = QString();
            const int selections = calls.run([&](GError** e) { return atspi_text_get_n_selections(text.get(), e); });
            if (selections > 0) {
                AtspiRange* range = calls.run([&](GError** e) { return atspi_text_get_selection(text.get(), 0, e); });
                if (range) {
                    // Offsets are ordered, then clamped: start into 0..count and end into
                    // start..min(count, start + maxElementChars). Example: count 10 and range 8..3
                    // give start 3 and end 8.
                    const int start = qBound(0, qMin(range->start_offset, range->end_offset), count);
                    const int end = qBound(start, qMax(range->start_offset, range->end_offset),
                        qMin(count, start + AccessibilityService::maxElementChars));
                    if (end > start)
                        info.selectedText = textRange(calls, text.get(), start, end);
                    g_free(range);
                }
            }
        }
    }
    if (const std::optional<QRect> frame = extents(calls, element))
        info.frame = QRectF(*frame);

    // Children are read only above maxTreeDepth and while the node limit leaves room, each subtree
    // depth-first.
    if (depth < AccessibilityService::maxTreeDepth) {
        const int count = calls.childCount(element);
        for (int i = 0; i < count && calls.ok() && visited < AccessibilityService::maxTreeNodes; ++i) {
            Element child = calls.child(element, i);
            if (!child)
                continue;
            if (auto record = describe(calls, child.get(), depth + 1, visited))
                info.children.append(std::move(*record));
        }
    }
    return info;
}

} // namespace

// Status is decided in this order: a stall while finding roots gives NotAnswering, and no roots
// gives NotRegistered. Then no focused element gives NoTextFocus, a password field gives Password,
// and a range of nothing gives Empty. A stall at a later check still turns the answer into
// NotAnswering.
Selection selection(qint64 pid, Deadline deadline, int callTimeoutMs)
{
    Calls calls(deadline, callTimeoutMs);
    const std::vector<Element> roots = applications(calls, pid);
    if (calls.stalled())
        return withStatus(Selection::Status::NotAnswering);
    if (roots.empty())
        return withStatus(Selection::Status::NotRegistered);

    Element focused;
    States focusedStates;
    int visited = 0;
    // The first window that holds a focused element wins; visited spans every window searched.
    for (const Element& window : windows(calls, roots)) {
        if ((focused = findFocused(calls, window.get(), 0, visited, focusedStates)))
            break;
    }
    if (calls.stalled())
        return withStatus(Selection::Status::NotAnswering);
    if (!focused)
        return withStatus(Selection::Status::NoTextFocus);

    const AtspiRole role = calls.role(focused.get());
    // terminal is carried into every later answer, NotAnswering included.
    const bool terminal = role == ATSPI_ROLE_TERMINAL;
    if (role == ATSPI_ROLE_PASSWORD_TEXT)
        return withStatus(Selection::Status::Password);
    Text text(atspi_accessible_get_text_iface(focused.get()));
    if (!text)
        return withStatus(calls.stalled() ? Selection::Status::NotAnswering : Selection::Status::NoTextFocus, terminal);

    // Only the first selection is read. The count is read as well, so the range can be clamped to
    // it.
    const int selections = calls.run([&](GError** e) { return atspi_text_get_n_selections(text.get(), e); });
    AtspiRange* range = selections > 0
        ? calls.run([&](GError** e) { return atspi_text_get_selection(text.get(), 0, e); })
        : nullptr;
    const int count = calls.run([&](GError** e) { return atspi_text_get_character_count(text.get(), e); });
    int start = 0, end = 0;
    // Example: a range of 20..4 in a 12-character text becomes 4..12. A negative count clamps both
    // ends to 0, which gives Empty.
    if (range) {
        // Toolkits answer "" for offsets past the end: keep the range inside the text.
        start = qBound(0, qMin(range->start_offset, range->end_offset), qMax(count, 0));
        end = qBound(start, qMax(range->start_offset, range->end_offset), qMax(count, 0));
        g_free(range);
    }
    if (calls.stalled())
        return withStatus(Selection::Status::NotAnswering, terminal);
    // A text that takes no typing (a web page's body, a read-only view): nothing is pasted there,
    // whether or not something is selected.
    const bool readOnly = !terminal && !focusedStates.editable;
    // No range, or a collapsed one, gives Empty, still with readOnly set.
    if (end <= start) {
        Selection empty = withStatus(Selection::Status::Empty, terminal);
        empty.readOnly = readOnly;
        return empty;
    }

    Selection result = withStatus(Selection::Status::Selected, terminal);
    result.readOnly = readOnly;
    // Example: with a limit L, a selection of 2L characters reads L + 1 characters and sets
    // truncated.
    if (end - start > AccessibilityService::maxSelectionChars) {
        end = start + AccessibilityService::maxSelectionChars + 1; // one more: it shows the cut
        result.truncated = true;
    }
    // The text is read last; a stall during this read discards it and gives NotAnswering.
    result.text = textRange(calls, text.get(), start, end);
    if (calls.stalled())
        return withStatus(Selection::Status::NotAnswering, terminal);
    return result;
}

std::optional<AccessibilityElementInfo> windowTree(const WindowInfo& window, Deadline deadline, int callTimeoutMs)
{
    Calls calls(deadline, callTimeoutMs);
    const std::vector<Element> roots = applications(calls, window.pid);
    // No roots, or a stall while finding them, gives no tree.
    if (roots.empty() || calls.stalled())
        return std::nullopt;
    Element chosen;
    // An invalid window takes the process's first active window, or its first window when none is
    // active. A valid one is matched by title and frame among every top-level child.
    if (!window.isValid()) {
        std::vector<Element> candidates = windows(calls, roots);
        if (!candidates.empty())
            chosen = std::move(candidates.front());
    } else {
        // elements and candidates grow together, so the index WindowMatch returns names the same
        // element; a negative index means no match and no tree.
        std::vector<Element> elements;
        QList<WindowMatch::Candidate> candidates;
        for (const Element& application : roots) {
            const int count = calls.childCount(application.get());
            for (int i = 0; i < count && calls.ok(); ++i) {
                Element element = calls.child(application.get(), i);
                if (!element)
                    continue;
                WindowMatch::Candidate candidate;
                candidate.active = calls.states(element.get()).active;
                candidate.name = takeString(
                    calls.run([&](GError** e) { return atspi_accessible_get_name(element.get(), e); }));
                // A window with no place is given an empty QRect.
                candidate.extents = extents(calls, element.get()).value_or(QRect());
                candidates << candidate;
                elements.push_back(std::move(element));
            }
        }
        const int index = WindowMatch::choose(candidates, window.title, window.frame);
        if (index >= 0)
            chosen = std::move(elements[size_t(index)]);
    }
    if (!chosen || calls.stalled())
        return std::nullopt;
    // visited starts at 0 for the walk, so the node limit counts only the chosen window's
    // elements.
    int visited = 0;
    // What was read before the deadline is kept: a partial context beats none.
    return describe(calls, chosen.get(), 0, visited);
}

} // namespace AtspiReader
