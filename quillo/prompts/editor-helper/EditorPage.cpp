/*
 * Confines the page to its bundled document. The settings turn off new windows, access from the
 * local page to remote and file URLs, plugins, WebGL, screen capture and navigation on drop.
 * Navigation is accepted only for the main frame to pageUrl, and only until a load has succeeded.
 * createWindow opens nothing, and the interceptor blocks every request outside the qrc scheme.
 * Page errors reach the log under the quillo.editor category.
 */
#include "EditorPage.h"

#include <QLoggingCategory>
#include <QWebEngineSettings>

Q_LOGGING_CATEGORY(lcEditor, "quillo.editor")

QUrl EditorPage::pageUrl() { return QUrl(QStringLiteral("qrc:/editor/editor.html")); }

EditorPage::EditorPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadImages, true);
    s->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, true);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    // Latches on the first successful load; a failed load leaves it false, so a retry of pageUrl
    // is still let through.
    connect(this, &QWebEnginePage::loadFinished, this, [this](bool ok) { m_loaded = m_loaded || ok; });
}

bool EditorPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    Q_UNUSED(type);
    // Once loaded, even a reload of pageUrl is refused, as is any subframe or other URL.
    if (!m_loaded && isMainFrame && url == pageUrl())
        return true;
    qCWarning(lcEditor) << "Refused a navigation away from the editor page (scheme" << url.scheme() << ")";
    return false;
}

// Returning null means a request for a new window or tab opens nothing.
QWebEnginePage* EditorPage::createWindow(WebWindowType) { return nullptr; }

void EditorPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int line,
    const QString& source)
{
    // The page never logs the text; its messages are about the page itself.
    if (level == ErrorMessageLevel)
        qCWarning(lcEditor).noquote() << "page:" << source << line << message.left(200);
}

void BundleOnlyInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // Any scheme other than qrc, including file, data and http, is blocked.
    if (info.requestUrl().scheme() != QLatin1String("qrc"))
        info.block(true);
}
