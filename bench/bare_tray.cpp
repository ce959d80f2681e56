// bare_tray: the least a Qt tray application does, for comparing start-up times: an icon in the
// tray with a one-item menu. Prints "ready" to stderr once its event loop runs.
#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("BareTray"));
    QApplication::setQuitOnLastWindowClosed(false);
    QPixmap pixmap(22, 22);
    pixmap.fill(Qt::darkGray);
    QMenu menu;
    menu.addAction(QStringLiteral("Quit"), &app, &QApplication::quit);
    const QIcon icon(pixmap);
    QSystemTrayIcon tray(icon);
    tray.setContextMenu(&menu);
    tray.show();
    QTimer::singleShot(0, [] {
        std::fprintf(stderr, "ready\n");
        std::fflush(stderr);
    });
    return app.exec();
}
