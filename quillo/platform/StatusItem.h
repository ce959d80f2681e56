#pragma once

#include <QIcon>
#include <QObject>
#include <QRect>
#include <memory>

class QMenu;

// The tray icon with its menu. The item does not own the menu it shows.
class StatusItem : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~StatusItem() override = default;

    virtual void setIcon(const QIcon& icon) = 0;
    virtual void setMenu(QMenu* menu) = 0;
    virtual QMenu* menu() const = 0;
    virtual void show() = 0;
    // The icon's place on the desktop, in global coordinates; empty when the tray host does not
    // tell (a StatusNotifier host, or no host at all).
    virtual QRect geometry() const = 0;
    // False when no tray host runs: the icon would be invisible.
    virtual bool isHostAvailable() const = 0;
    // A short desktop notice (a notification bubble where the desktop shows them), on screen for
    // `shownMs` (unless pointed at, or the notification server keeps it longer).
    virtual void showMessage(const QString& title, const QString& message, int shownMs) = 0;
    // True while a message is on screen that the next one would replace (the tray's one balloon,
    // where no notification service keeps them); messageClosed() follows when it goes.
    virtual bool isShowingMessage() const = 0;

signals:
    void activated();
    void hostAvailabilityChanged(bool available);
    void messageClosed();
};

class StatusItemFactory {
public:
    virtual ~StatusItemFactory() = default;
    virtual std::unique_ptr<StatusItem> create() = 0;
};
