#pragma once

#include "Updater.h"

#include <QWidget>

class QLabel;
class QPushButton;

// The answer of an update check: a sentence, and for a newer version a button that opens the
// download page in the browser.
class UpdateResultWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateResultWindow(const UpdateCheckResult& result, QWidget* parent = nullptr);

    static QString message(const UpdateCheckResult& result);

    QLabel* messageLabel() const { return m_message; }
    // Only for a newer version.
    QPushButton* downloadButton() const { return m_download; }
    QPushButton* closeButton() const { return m_close; }

signals:
    void downloadRequested(const QUrl& page);

private:
    QLabel* m_message = nullptr;
    QPushButton* m_download = nullptr;
    QPushButton* m_close = nullptr;
};
