#pragma once

#include "StatusItem.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QSystemTrayIcon;
class X11Connection;
union _XEvent;

// The tray icon through the desktop's tray host (XEmbed or StatusNotifierItem, as Qt finds it).
// Whether an XEmbed host runs is followed through X events on the tray selection's owner, never
// by polling: an idle Quillo does not wake up.
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void setIcon(const QIcon& icon) override;
    void setMenu(QMenu* menu) override;
    QMenu* menu() const override;
    void show() override;
    QRect geometry() const override;
    bool isHostAvailable() const override;
    void showMessage(const QString& title, const QString& message, int shownMs) override;
    bool isShowingMessage() const override;

private:
    void watchTraySelection();
    void handle(_XEvent& event);

    QSystemTrayIcon* m_tray;
    QPointer<QWidget> m_balloon; // Qt's own message balloon while it shows one
    std::unique_ptr<X11Connection> m_x11;
    int m_fixesEventBase = -1;
    unsigned long m_traySelection = 0;
    bool m_throughDBus = false; // the host Qt found at start is a StatusNotifier host, not an X one
    bool m_lastAvailable = false;
};

class TrayStatusItemFactory final : public StatusItemFactory {
public:
    std::unique_ptr<StatusItem> create() override { return std::make_unique<TrayStatusItem>(); }
};
