// quillo-editor --server NAME [--background CSS-COLOUR]
// The web-based text editor of Quillo's reply preview, in a process of its own so that the web
// engine never loads into Quillo itself. It connects to Quillo's local socket NAME, reports its
// window, shows the text it is sent and reports edits and copy clicks; it exits when Quillo
// closes the connection.
#include "DrawnFrame.h"
#include "EditorBridge.h"
#include "EditorPage.h"
#include "EditorProtocol.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QContextMenuEvent>
#include <QJsonArray>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QMenu>
#include <QPointer>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QTimer>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

// Only the editing entries: no reload, no source view, no navigation.
class EditorView : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override
    {
        QMenu menu(this);
        for (auto action : {QWebEnginePage::Undo, QWebEnginePage::Redo, QWebEnginePage::Cut, QWebEnginePage::Copy,
                 QWebEnginePage::Paste, QWebEnginePage::SelectAll})
            menu.addAction(page()->action(action));
        menu.exec(event->globalPos());
    }
};

// Tells when the editor's window has drawn a frame of the page laid out at the size asked for.
// The page's own word (after its layout and an animation frame) comes too early on a busy
// machine: the frame at that size reaches the window some paints later, and until then the window
// shows the page at its earlier size, its copy button elsewhere. So each paint of the surface
// the page is drawn on is looked at until it shows the button where the layout put it, and one
// paint more puts that frame into the window: only then is it drawn.
class DrawnFrameWatch : public QObject {
public:
    DrawnFrameWatch(QWidget& view, std::function<void(const QSize&)> drawn)
        : m_view(view)
        , m_drawn(std::move(drawn))
    {
    }

    void expect(const QSize& size, const QRectF& button, const QColor& colour)
    {
        m_expected = Expected{size, button, colour, button.isEmpty() || !colour.isValid()};
        // A paint at once: the frame may be there already, and then nothing else repaints.
        surface()->update();
    }
    void cancel() { m_expected.reset(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched == m_surface && m_expected && !m_grabbing && !m_checkQueued) {
            m_checkQueued = true; // after the paint, once it is in the window
            QTimer::singleShot(0, this, [this] {
                m_checkQueued = false;
                check();
            });
        }
        return false;
    }

private:
    struct Expected {
        QSize size;
        QRectF button;
        QColor colour;
        bool seen; // a paint showed the frame at that size; the next one has it in the window
    };

    // The web view draws through a widget of its own (its focus proxy), made as the page loads.
    QWidget* surface()
    {
        QWidget* widget = m_view.focusProxy() ? m_view.focusProxy() : &m_view;
        if (widget != m_surface) {
            m_surface = widget;
            widget->installEventFilter(this);
        }
        return widget;
    }

    void check()
    {
        QWidget* widget = surface();
        if (!m_expected || widget->size() != m_expected->size)
            return;
        if (m_expected->seen) {
            const QSize size = m_expected->size;
            m_expected.reset();
            m_drawn(size);
            return;
        }
        m_grabbing = true; // the grab paints the surface once more, into a picture
        const QImage frame = widget->grab().toImage();
        m_grabbing = false;
        if (framePutsButtonAt(frame, m_expected->button, m_expected->colour)) {
            m_expected->seen = true;
            widget->update();
        }
        // Otherwise the frame at the new size is still on its way: its arrival repaints.
    }

    QWidget& m_view;
    std::function<void(const QSize&)> m_drawn;
    QPointer<QWidget> m_surface;
    std::optional<Expected> m_expected;
    bool m_grabbing = false;
    bool m_checkQueued = false;
};

void send(QLocalSocket& socket, const QJsonObject& message)
{
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.write(EditorProtocol::encode(message));
}

// Test hooks, answered only with QUILLO_EDITOR_TEST_HOOKS=1: they act on the page as a user
// would (type, click, navigate) and report what it shows.
void runTestHook(QWebEnginePage& page, QLocalSocket& socket, const QJsonObject& message)
{
    const QString type = message.value("type").toString();
    const QString argument = QString::fromUtf8(
        QJsonDocument(QJsonArray{message.value("text").toString()}).toJson(QJsonDocument::Compact));
    QString script;
    if (type == QLatin1String("testInput")) // the whole value replaced as by typing, then the input event
        script = QStringLiteral("(function(){var e=document.getElementById('editor');e.value=%1[0];"
                                "e.dispatchEvent(new Event('input'));return true;})()")
                     .arg(argument);
    else if (type == QLatin1String("testClickCopy"))
        script = QStringLiteral("document.getElementById('copyButton').click(),true");
    else if (type == QLatin1String("testKey")) // a key as the page's keyboard handling sees it
        script = QStringLiteral("(function(){var k=%1[0].split(' '),t=document.getElementById(k[0]);"
                                "window.quilloTakeFocus(k[0]==='copyButton');"
                                "t.dispatchEvent(new KeyboardEvent('keydown',{key:k[1],shiftKey:k[2]==='shift',"
                                "bubbles:true,cancelable:true}));return true;})()")
                     .arg(argument);
    else if (type == QLatin1String("testKeyRaw")) // a key to whatever has the page's focus, as it is
        script = QStringLiteral("(function(){var k=%1[0].split(' ');(document.activeElement||document.body)"
                                ".dispatchEvent(new KeyboardEvent('keydown',{key:k[0],shiftKey:k[1]==='shift',"
                                "bubbles:true,cancelable:true}));return true;})()")
                     .arg(argument);
    else if (type == QLatin1String("testNavigate"))
        script = QStringLiteral("location.href=%1[0],true").arg(argument);
    else if (type != QLatin1String("testProbe"))
        return;
    page.runJavaScript(script.isEmpty() ? QStringLiteral("true") : script, [&page, &socket, type](const QVariant&) {
        page.runJavaScript(QStringLiteral(
                               "(function(){var e=document.getElementById('editor'),"
                               "b=document.getElementById('copyButton'),r=e.getBoundingClientRect(),"
                               "c=b.getBoundingClientRect();"
                               "return [e.value,document.getElementById('buttonText').textContent,location.href,"
                               "[r.left,r.top,r.width,r.height],[c.left,c.top,c.width,c.height],"
                               "[window.innerWidth,window.innerHeight],[e.scrollHeight,e.clientHeight],"
                               "getComputedStyle(e).overflowY,e.getAttribute('aria-label')];})()"),
            [&socket, type](const QVariant& result) {
            const QVariantList values = result.toList();
            const auto list = [](const QVariant& v) { return QJsonArray::fromVariantList(v.toList()); };
            send(socket,
                {{"type", "testResult"}, {"for", type}, {"value", values.value(0).toString()},
                    {"buttonText", values.value(1).toString()}, {"url", values.value(2).toString()},
                    {"editorRect", list(values.value(3))}, {"buttonRect", list(values.value(4))},
                    {"window", list(values.value(5))}, {"scroll", list(values.value(6))},
                    {"overflowY", values.value(7).toString()}, {"editorName", values.value(8).toString()}});
        });
    });
}

} // namespace

int main(int argc, char** argv)
{
    // The engine's own start-up report is noise in Quillo's log.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.debug=false\nqt.webenginecontext.info=false"));
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption serverOption(QStringLiteral("server"), QStringLiteral("Quillo's socket name."),
        QStringLiteral("name"));
    const QCommandLineOption backgroundOption(QStringLiteral("background"), QStringLiteral("Page background."),
        QStringLiteral("colour"), QStringLiteral("transparent"));
    parser.addOption(serverOption);
    parser.addOption(backgroundOption);
    parser.process(app);
    if (!parser.isSet(serverOption)) {
        std::fprintf(stderr, "quillo-editor: --server is required\n");
        return 2;
    }

    const bool testHooks = qEnvironmentVariable("QUILLO_EDITOR_TEST_HOOKS") == QLatin1String("1");
    QLocalSocket socket;
    socket.connectToServer(parser.value(serverOption));
    if (!socket.waitForConnected(5000)) {
        std::fprintf(stderr, "quillo-editor: cannot reach Quillo: %s\n", qPrintable(socket.errorString()));
        return 1;
    }
    QObject::connect(&socket, &QLocalSocket::disconnected, &app, &QCoreApplication::quit);

    auto* profile = new QWebEngineProfile(&app); // off the record: nothing is written to disk
    profile->setUrlRequestInterceptor(new BundleOnlyInterceptor(profile));
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);

    EditorView view;
    view.setWindowFlags(Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint);
    view.setAttribute(Qt::WA_NativeWindow);
    auto* page = new EditorPage(profile, &view);
    page->setBackgroundColor(Qt::transparent);
    view.setPage(page);

    EditorBridge bridge(parser.value(backgroundOption));
    QWebChannel channel;
    channel.registerObject(QStringLiteral("bridge"), &bridge);
    page->setWebChannel(&channel);
    QObject::connect(&bridge, &EditorBridge::textDidChange, &socket, [&socket](const QString& text) {
        send(socket, {{"type", "textDidChange"}, {"text", text}});
    });
    QObject::connect(&bridge, &EditorBridge::copyText, &socket, [&socket](const QString& text) {
        send(socket, {{"type", "copyText"}, {"text", text}});
    });
    QObject::connect(&bridge, &EditorBridge::loaded, &socket, [&socket] { send(socket, {{"type", "loaded"}}); });
    QObject::connect(&bridge, &EditorBridge::escapePressed, &socket, [&socket] { send(socket, {{"type", "escape"}}); });
    QObject::connect(&bridge, &EditorBridge::focusOut, &socket, [&socket](bool forward) {
        send(socket, {{"type", "focusOut"}, {"forward", forward}});
    });
    // The size Quillo asked for, reported back once the page is laid out at it (asked again when
    // the page's channel comes up: before that there is no page to ask) and a frame at it is drawn.
    std::optional<QSize> sizeWanted;
    DrawnFrameWatch frames(view, [&](const QSize& size) {
        if (sizeWanted == size)
            sizeWanted.reset();
        send(socket, {{"type", "sized"}, {"w", size.width()}, {"h", size.height()}});
    });
    const auto askSizeReport = [&] {
        if (sizeWanted && bridge.isPageReady())
            page->runJavaScript(QStringLiteral("window.quilloReportSize && window.quilloReportSize(%1, %2)")
                                    .arg(sizeWanted->width())
                                    .arg(sizeWanted->height()));
    };
    QObject::connect(&bridge, &EditorBridge::loaded, &view, askSizeReport);
    QObject::connect(&bridge, &EditorBridge::sized, &view,
        [&](const QSize& size, const QRectF& button, const QColor& colour) {
        if (sizeWanted == size)
            frames.expect(size, button, colour);
    });
    QObject::connect(&bridge, &EditorBridge::strayKey, &socket, [&socket](const QString& key, bool shift) {
        send(socket, {{"type", "key"}, {"key", key}, {"shift", shift}});
    });

    QObject::connect(&socket, &QLocalSocket::readyRead, &view, [&] {
        for (const QJsonObject& message : EditorProtocol::readMessages(&socket)) {
            const QString type = message.value("type").toString();
            if (type == QLatin1String("setText")) {
                bridge.setText(message.value("text").toString());
            } else if (type == QLatin1String("show")) {
                view.show();
                send(socket, {{"type", "shown"}});
            } else if (type == QLatin1String("redraw")) {
                // Just embedded and on screen. The web view, embedded by another process, may show
                // no frame at all until its size changes: change it and back, now and once more
                // when the embedding has surely settled.
                const auto nudge = [&view] {
                    const QSize size = view.size();
                    view.resize(size.width(), size.height() + 1);
                    view.resize(size);
                };
                nudge();
                QTimer::singleShot(250, &view, nudge);
            } else if (type == QLatin1String("size")) {
                const QSize size(message.value("w").toInt(), message.value("h").toInt());
                view.resize(size);
                if (message.value("report").toBool()) {
                    frames.cancel(); // a frame at the size asked before no longer counts
                    sizeWanted = size;
                    askSizeReport();
                }
            } else if (type == QLatin1String("place")) {
                view.setGeometry(message.value("x").toInt(), message.value("y").toInt(), message.value("w").toInt(),
                    message.value("h").toInt());
                view.setVisible(message.value("visible").toBool());
            } else if (type == QLatin1String("focus")) {
                view.activateWindow();
                view.setFocus();
                page->runJavaScript(QStringLiteral("window.quilloTakeFocus && window.quilloTakeFocus(%1)")
                                        .arg(message.value("last").toBool() ? "true" : "false"));
            } else if (type == QLatin1String("quit")) {
                app.quit();
            } else if (testHooks) {
                runTestHook(*page, socket, message);
            }
        }
    });

    view.resize(376, 150);
    view.load(EditorPage::pageUrl());
    send(socket, {{"type", "ready"}, {"winId", QString::number(view.winId())}});
    return app.exec();
}
