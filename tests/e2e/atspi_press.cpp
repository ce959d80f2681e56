// Presses a control of a running application by its accessible name, as a screen reader's user
// does: for the shell end-to-end tests, through libatspi (AtspiProbe.h).
//
//   atspi_press PID NAME [--menu] [--within SECONDS]
//
// Waits until a showing control of process PID named NAME can be pressed, then presses it. With
// --menu, NAME is an item of the open menu the application lists on the bus (its tray menu, listed
// while it is open), and it waits for that menu to close after the press. Exits 0 once done; 1
// when nothing of that name could be pressed within SECONDS (default 10), 2 on bad arguments.
#include "AtspiProbe.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const bool menu = arguments.removeAll(QStringLiteral("--menu")) > 0;
    int withinMs = 10000;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--within")); at >= 0) {
        withinMs = arguments.value(at + 1).toInt() * 1000;
        arguments.remove(at, 2);
    }
    bool numeric = false;
    const qint64 pid = arguments.value(0).toLongLong(&numeric);
    if (arguments.size() != 2 || !numeric || withinMs <= 0) {
        std::fprintf(stderr, "usage: atspi_press PID NAME [--menu] [--within SECONDS]\n");
        return 2;
    }
    const QString name = arguments.at(1);
    AtspiProbe probe;
    const bool pressed = QTest::qWaitFor([&] { return menu ? probe.pressInMenu(pid, name) : probe.press(pid, name); },
        withinMs);
    if (!pressed) {
        QStringList shown;
        for (const BusNode& node : probe.showingNodes(pid, 2))
            shown << QStringLiteral("%1 \"%2\" (in %3)").arg(node.role, node.name, node.parent);
        std::fprintf(stderr, "atspi_press: nothing named \"%s\" to press in %s of process %lld; it shows: %s\n",
            qPrintable(name), menu ? "an open menu" : "the windows", pid, qPrintable(shown.join(", ")));
        return 1;
    }
    if (menu && !QTest::qWaitFor([&] { return !probe.menuOpen(pid); }, withinMs)) {
        std::fprintf(stderr, "atspi_press: the menu stayed open after \"%s\"\n", qPrintable(name));
        return 1;
    }
    return 0;
}
