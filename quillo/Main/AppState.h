#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class AppDelegate;

// The controller's observable state: the text of a current-line fix and the shortcut handlers.
class AppState : public QObject {
    Q_OBJECT
public:
    explicit AppState(AppDelegate* appDelegate);

    void setupKeyboardShortcuts();

    QString selectedText;
    QPointer<AppDelegate> appDelegate;
};
