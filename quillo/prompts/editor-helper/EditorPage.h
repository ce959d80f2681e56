#pragma once

#include <QWebEnginePage>
#include <QWebEngineUrlRequestInterceptor>

// The editor's page: it loads its own bundled document once and never navigates anywhere else,
// opens no windows and fetches nothing outside the bundle.
class EditorPage : public QWebEnginePage {
    Q_OBJECT
public:
    static QUrl pageUrl();
    explicit EditorPage(QWebEngineProfile* profile, QObject* parent = nullptr);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
        const QString& source) override;

private:
    bool m_loaded = false;
};

// Blocks every request that does not go to the bundle (qrc:).
class BundleOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
    Q_OBJECT
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
};
