#include "WebViewWrapper.h"

#include "AppConfig.h"
#include "EditorProtocol.h"
#include "Timings.h"
#include "Logging.h"
#include "WindowSystem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QApplication>
#include <QFocusEvent>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QProcess>
#include <QRandomGenerator>
#include <QTimer>

#include <utility>
#include <QVBoxLayout>
#include <QWindow>


namespace {

constexpr int kRevealDeadlineMs = 1500;

QString cssColor(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF());
}

} // namespace

QString WebViewWrapper::helperPath()
{
    const QString configured = qEnvironmentVariable("QUILLO_EDITOR");
    if (!configured.isEmpty())
        return QFileInfo(configured).isExecutable() ? configured : QString();
    return AppConfig::helperExecutable(QStringLiteral("quillo-editor"));
}

WebViewWrapper::WebViewWrapper(const QColor& background, WindowSystem* windows, QWidget* parent)
    : TextEditorView(parent)
    , m_windows(windows)
    , m_startDeadline(new QTimer(this))
    , m_revealDeadline(new QTimer(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_startDeadline->setSingleShot(true);
    connect(m_startDeadline, &QTimer::timeout, this,
        [this] { fail(QStringLiteral("the editor did not start in time")); });
    // A page that never answers is shown all the same: late rather than not at all.
    m_revealDeadline->setSingleShot(true);
    m_revealDeadline->setInterval(kRevealDeadlineMs);
    connect(m_revealDeadline, &QTimer::timeout, this, [this] {
        qCInfo(lcEditorHost) << "The editor's page did not report its size in time: shown as it is";
        reveal();
    });
    startHelper(background);
}

WebViewWrapper::~WebViewWrapper()
{
    m_failed = true; // what follows is no failure
    // Unmapped first, so that the helper's window never shows on its own while it goes.
    if (m_container)
        m_container->hide();
    if (m_socket) {
        m_socket->disconnect(this);
        send({{"type", "quit"}});
        m_socket->flush();
        m_socket->disconnectFromServer();
    }
    if (m_process) {
        QProcess* process = m_process;
        process->disconnect(this);
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QTimer::singleShot(3000, process, [process] {
            if (process->state() != QProcess::NotRunning)
                process->kill();
        });
    }
}

void WebViewWrapper::startHelper(const QColor& background)
{
    const QString program = helperPath();
    if (program.isEmpty()) {
        QTimer::singleShot(0, this, [this] { fail(QStringLiteral("the editor helper is not installed")); });
        return;
    }
    static int counter = 0;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QStringLiteral("quillo-editor-%1-%2-%3")
                             .arg(QCoreApplication::applicationPid())
                             .arg(++counter)
                             .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
    if (!m_server->listen(name)) {
        const QString reason = m_server->errorString();
        QTimer::singleShot(0, this, [this, reason] { fail(QStringLiteral("no socket for the editor: ") + reason); });
        return;
    }
    connect(m_server, &QLocalServer::newConnection, this, &WebViewWrapper::onConnection);

    // Not a child: it must outlive this view long enough to exit on its own.
    auto* process = new QProcess;
    m_process = process;
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            fail(QStringLiteral("the editor helper cannot start"));
    });
    connect(process, &QProcess::finished, this, [this] { fail(QStringLiteral("the editor helper ended")); });
    connect(process, &QProcess::finished, process, &QObject::deleteLater);
    process->start(program,
        {QStringLiteral("--server"), m_server->fullServerName(), QStringLiteral("--background"), cssColor(background)});
    m_startDeadline->start(Timings::current().editorStartTimeoutMs);
    qCInfo(lcEditorHost) << "Starting the editor helper" << program;
}

qint64 WebViewWrapper::helperProcessId() const { return m_process ? m_process->processId() : 0; }

void WebViewWrapper::onConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_socket) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_socket = socket;
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &WebViewWrapper::onMessages);
        connect(socket, &QLocalSocket::disconnected, this,
            [this] { fail(QStringLiteral("the editor helper went away")); });
    }
    // One helper, one connection.
    m_server->close();
}

void WebViewWrapper::onMessages()
{
    if (!m_socket)
        return;
    for (const QJsonObject& message : EditorProtocol::readMessages(m_socket)) {
        const QString type = message.value("type").toString();
        emit messageReceived(message);
        if (type == QLatin1String("ready")) {
            attachWindow(message.value("winId").toString().toULongLong());
            send({{"type", "setText"}, {"text", m_text}});
            emit helperReady();
        } else if (type == QLatin1String("shown")) {
            m_helperShown = true;
            askForSize();
        } else if (type == QLatin1String("sized")) {
            if (QSize(message.value("w").toInt(), message.value("h").toInt()) == m_sizeAsked)
                reveal();
        } else if (type == QLatin1String("escape")) {
            qCInfo(lcEditorHost) << "Escape in the editor";
            emit escapePressed();
        } else if (type == QLatin1String("focusOut")) {
            leaveEditor(message.value("forward").toBool(true));
        } else if (type == QLatin1String("key")) {
            forwardKey(message.value("key").toString(), message.value("shift").toBool());
        } else if (type == QLatin1String("loaded")) {
            m_loaded = true;
            m_startDeadline->stop();
            qCInfo(lcEditorHost) << "The editor's page is loaded";
            if (std::exchange(m_keyboardWaits, false) && m_container && m_container->hasFocus()) {
                qCInfo(lcEditorHost) << "The keyboard enters the editor, its page loaded";
                enterHelper();
            }
            emit pageLoaded();
        } else if (type == QLatin1String("textDidChange")) {
            const QString text = message.value("text").toString();
            m_text = text;
            emit textDidChange(text);
        } else if (type == QLatin1String("copyText")) {
            emit copyText(message.value("text").toString());
        }
    }
}

void WebViewWrapper::attachWindow(quint64 winId)
{
    m_attached = true;
    if (QGuiApplication::platformName() == QLatin1String("xcb") && winId != 0) {
        if (QWindow* foreign = QWindow::fromWinId(WId(winId))) {
            m_foreign = foreign;
            m_container = QWidget::createWindowContainer(foreign, this);
            m_container->setFocusPolicy(Qt::StrongFocus);
            m_container->setAccessibleName(QStringLiteral("Reply text"));
            // Made late, it would come last in the picker's Tab order: put it where this view
            // stands, after the control before it.
            for (QWidget* w = previousInFocusChain(); w && w != this; w = w->previousInFocusChain()) {
                if (w->focusPolicy() & Qt::TabFocus) {
                    QWidget::setTabOrder(w, m_container);
                    break;
                }
            }
            // Shown only once the helper has shown its window ("shown"): embedded into a view on
            // screen before that, the window ended up unmapped when the helper showed it late
            // (a slow start), and the preview stayed blank.
            m_container->hide();
            m_container->installEventFilter(this);
            layout()->addWidget(m_container);
            m_embedded = true;
            send({{"type", "show"}});
            return;
        }
    }
    // No embedding on this platform: the helper's window follows this view's place on screen.
    if (QWidget* top = window())
        top->installEventFilter(this);
    sendPlacement();
    if (m_focusWanted)
        focusEditor();
}

void WebViewWrapper::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    send({{"type", "setText"}, {"text", text}});
}

void WebViewWrapper::focusEditor()
{
    // Not on screen yet (the helper has not started yet or shows its window late, or the preview
    // still shows the spinner): the focus goes there when it shows.
    if (!m_attached || (m_container && !m_container->isVisible())) {
        m_focusWanted = true;
        return;
    }
    m_focusWanted = false;
    if (m_container && !m_container->hasFocus()) {
        m_container->setFocus(Qt::OtherFocusReason); // the rest follows its focus-in
        return;
    }
    m_enterAtLast = false;
    if (m_loaded)
        enterHelper();
    else
        m_keyboardWaits = true; // entered once the page has loaded
}

void WebViewWrapper::enterHelper()
{
    giveKeyboardToHelper();
    send({{"type", "focus"}, {"last", m_enterAtLast}});
}

void WebViewWrapper::giveKeyboardToHelper()
{
    // The container's focus alone leaves the keys with the picker: the embedded window is
    // another process's, and Qt does not give a foreign window the keyboard.
    if (!m_foreign)
        return;
    if (m_windows)
        m_windows->takeKeyboardFocus(quint64(m_foreign->winId()));
    else
        m_foreign->requestActivate();
}

void WebViewWrapper::leaveEditor(bool forward)
{
    // The page hands the keyboard back (Tab past its last control, Shift+Tab before its first):
    // on to the picker's control before or after the editor, as Tab goes on in a page of our own.
    QWidget* from = m_container ? m_container : static_cast<QWidget*>(this);
    QWidget* top = window();
    QWidget* target = nullptr;
    for (QWidget* w = forward ? from->nextInFocusChain() : from->previousInFocusChain(); w && w != from;
         w = forward ? w->nextInFocusChain() : w->previousInFocusChain()) {
        if (w != this && !isAncestorOf(w) && w->isVisibleTo(top) && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)
            && !w->focusProxy()) {
            target = w;
            break;
        }
    }
    qCInfo(lcEditorHost) << "The keyboard leaves the editor" << (forward ? "forward" : "backward") << "to"
                         << (target ? target->accessibleName() : QStringLiteral("nothing"));
    if (!target)
        return;
    // The embedded window had the keyboard: take it back for the picker's own window, which the
    // window manager still takes for the active one.
    if (m_windows)
        m_windows->takeKeyboardFocus(quint64(top->winId()));
    else
        top->activateWindow();
    target->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

void WebViewWrapper::forwardKey(const QString& name, bool shift)
{
    // Names as the page reports them (KeyboardEvent.key): the few keys that move or act, and
    // printable characters.
    static const QHash<QString, int> named = {{QStringLiteral("Tab"), Qt::Key_Tab},
        {QStringLiteral("Escape"), Qt::Key_Escape}, {QStringLiteral("Enter"), Qt::Key_Return},
        {QStringLiteral(" "), Qt::Key_Space}, {QStringLiteral("ArrowUp"), Qt::Key_Up},
        {QStringLiteral("ArrowDown"), Qt::Key_Down}, {QStringLiteral("ArrowLeft"), Qt::Key_Left},
        {QStringLiteral("ArrowRight"), Qt::Key_Right}, {QStringLiteral("Backspace"), Qt::Key_Backspace}};
    int key = named.value(name, 0);
    QString text;
    if (!key && name.size() == 1) {
        text = name;
        key = QKeySequence(name.toUpper()).isEmpty() ? Qt::Key_unknown : QKeySequence(name.toUpper())[0].key();
    } else if (key == Qt::Key_Space) {
        text = name;
    }
    if (!key)
        return;
    if (key == Qt::Key_Tab && shift)
        key = Qt::Key_Backtab;
    QWidget* target = QApplication::focusWidget();
    if (!target || target == m_container || !window()->isAncestorOf(target))
        target = window();
    const Qt::KeyboardModifiers modifiers = shift ? Qt::ShiftModifier : Qt::NoModifier;
    QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
    QPointer<QWidget> guard(target);
    QApplication::sendEvent(target, &press);
    if (guard)
        QApplication::sendEvent(guard, &release);
}

void WebViewWrapper::askForSize()
{
    // The embedded window comes on screen only once its page is laid out and drawn at the size
    // it gets here: shown at once, it showed its first frame at the size it had before (its
    // copy button under the text) and moved a moment later, under the user's pointer.
    if (!m_container || m_revealed || !m_helperShown || !isVisible() || size() == m_sizeAsked)
        return;
    m_sizeAsked = size();
    send({{"type", "size"}, {"w", width()}, {"h", height()}, {"report", true}});
    m_revealDeadline->start();
}

void WebViewWrapper::reveal()
{
    if (!m_container || m_revealed)
        return;
    m_revealed = true;
    m_revealDeadline->stop();
    // Its place first: a hidden container is left out of the layout, and it must map at its size.
    m_container->setGeometry(contentsRect());
    m_container->show();
    sendSize();
}

void WebViewWrapper::sendSize()
{
    // The embedded window follows this view's size: the helper's own idea of its size must too,
    // or its next resize of itself (a redraw) puts the old one back.
    if (m_embedded && m_container)
        send({{"type", "size"}, {"w", m_container->width()}, {"h", m_container->height()}});
}

void WebViewWrapper::send(const QJsonObject& message)
{
    if (m_socket && m_socket->state() == QLocalSocket::ConnectedState)
        m_socket->write(EditorProtocol::encode(message));
}

void WebViewWrapper::sendPlacement()
{
    // Not before "ready": until then it is unknown whether the window gets embedded, and a
    // placement would show it as a window of its own that the embedding then takes away.
    if (m_embedded || !m_attached || !m_socket)
        return;
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    send({{"type", "place"}, {"x", origin.x()}, {"y", origin.y()}, {"w", width()}, {"h", height()},
        {"visible", isVisible()}});
}

void WebViewWrapper::showEvent(QShowEvent* event)
{
    TextEditorView::showEvent(event);
    sendPlacement();
    askForSize();
}

void WebViewWrapper::hideEvent(QHideEvent* event)
{
    TextEditorView::hideEvent(event);
    sendPlacement();
}

void WebViewWrapper::resizeEvent(QResizeEvent* event)
{
    TextEditorView::resizeEvent(event);
    sendPlacement();
    askForSize();
}

void WebViewWrapper::moveEvent(QMoveEvent* event)
{
    TextEditorView::moveEvent(event);
    sendPlacement();
}

bool WebViewWrapper::eventFilter(QObject* watched, QEvent* event)
{
    // The container maps the helper's window as it shows (after this filter): ask for a fresh
    // frame then, or the embedded page can stay blank on a busy machine.
    if (watched == m_container && event->type() == QEvent::Show) {
        QTimer::singleShot(0, this, [this] {
            send({{"type", "redraw"}});
            if (m_focusWanted)
                focusEditor();
        });
    }
    if (watched == m_container && event->type() == QEvent::Resize)
        sendSize();
    // Tab into the page starts at its text, Shift+Tab at its last control (its copy button).
    if (watched == m_container && event->type() == QEvent::FocusIn) {
        // The keyboard goes to the embedded window itself: it is another process's, so the
        // container's focus alone would leave the keys with the picker.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        m_enterAtLast = reason == Qt::BacktabFocusReason;
        if (m_loaded) {
            qCInfo(lcEditorHost) << "The keyboard enters the editor, reason" << reason;
            enterHelper();
        } else {
            // Keys given to a page still loading are lost (Escape among them): they stay with
            // the picker until the page is there.
            qCInfo(lcEditorHost) << "The keyboard waits for the editor's page, reason" << reason;
            m_keyboardWaits = true;
        }
    }
    if (watched == window() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        sendPlacement();
    return TextEditorView::eventFilter(watched, event);
}

void WebViewWrapper::fail(const QString& reason)
{
    if (m_failed)
        return;
    m_failed = true;
    m_startDeadline->stop();
    qCWarning(lcEditorHost).noquote() << "Web editor unavailable:" << reason;
    emit helperFailed(reason);
}
