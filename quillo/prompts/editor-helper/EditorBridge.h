#pragma once

#include <QColor>
#include <QJsonValue>
#include <QObject>
#include <QRectF>
#include <QSize>
#include <QVariantMap>

// The object the page reaches through the web channel as "bridge". The page's
// window.webkit.messageHandlers.<name>.postMessage(body) ends up in postMessage().
class EditorBridge : public QObject {
    Q_OBJECT
public:
    explicit EditorBridge(const QString& background, QObject* parent = nullptr);

    QString text() const { return m_text; }
    bool isPageReady() const { return m_pageReady; }
    // Text from Quillo; the page takes it only when it differs from what it shows.
    void setText(const QString& text);

    // Called by the page once its channel is up: what to show first.
    Q_INVOKABLE QVariantMap pageReady();
    Q_INVOKABLE void postMessage(const QString& name, const QJsonValue& body);

signals:
    void textSet(const QString& text);       // to the page
    void textDidChange(const QString& text); // to Quillo
    void copyText(const QString& text);      // to Quillo
    void loaded();
    void escapePressed();
    void focusOut(bool forward);                   // the page gives the keyboard back
    void strayKey(const QString& key, bool shift); // a key that reached the page after that
    // The page is laid out at this size, its copy button at `button` (CSS pixels) in `colour`.
    void sized(const QSize& size, const QRectF& button, const QColor& colour);

private:
    QString m_text;
    QString m_background;
    bool m_pageReady = false;
};
