#pragma once

#include "StatusItem.h"

class QSystemTrayIcon;
class QTimer;

// The tray icon through the desktop's tray host (XEmbed or StatusNotifierItem, as Qt finds it).
class TrayStatusItem final : public StatusItem {
    Q_OBJECT
public:
    TrayStatusItem();
    ~TrayStatusItem() override;

    void setIcon(const QIcon& icon) override;
    void setMenu(QMenu* menu) override;
    QMenu* menu() const override;
    void show() override;
    bool isHostAvailable() const override;
    void showMessage(const QString& title, const QString& message) override;

private:
    QSystemTrayIcon* m_tray;
    QTimer* m_hostWatch;
    bool m_lastAvailable = false;
};

class TrayStatusItemFactory final : public StatusItemFactory {
public:
    std::unique_ptr<StatusItem> create() override { return std::make_unique<TrayStatusItem>(); }
};
