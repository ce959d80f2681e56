#pragma once

// Helpers of the text-services end-to-end test: the real Linux facilities and the applications
// under test (our own Qt editor, Debian's mousepad and xterm) driven as a user would.
#include "DesktopE2eSupport.h"
#include "AtspiAccessibility.h"
#include "LinuxPermissions.h"
#include "OwnKeyPresses.h"
#include "Platform.h"
#include "QtClipboardService.h"
#include "TextPaster.h"
#include "X11WindowSystem.h"
#include "XTestKeySynthesizer.h"
#include "XkbInputSource.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QMimeData>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "X11Connection.h" // Xlib last: its macros clash with Qt's headers

// The facilities the text services use, as makeLinuxPlatform() builds them.
struct TextPlatform : Platform {
    TextPlatform()
    {
        auto x11 = std::make_shared<X11Connection>(QByteArray(), nullptr);
        auto ownKeys = std::make_shared<OwnKeyPresses>();
        windows = std::make_unique<X11WindowSystem>(x11, ownKeys);
        keys = std::make_unique<XTestKeySynthesizer>(x11, *windows, ownKeys);
        clipboard = std::make_unique<QtClipboardService>(x11);
        accessibility = std::make_unique<AtspiAccessibility>();
        inputSource = std::make_unique<XkbInputSource>(x11);
        permissions = std::make_unique<LinuxPermissions>();
    }

    // Until `window` is the active window; false when it is not within 10 s.
    bool waitActive(quint64 window) const
    {
        return QTest::qWaitFor([&] { return windows->activeWindowId() == window; }, 10000);
    }

    // The window of process `pid`, once it is the active one (within 15 s).
    std::optional<WindowInfo> activeWindowOf(qint64 pid) const
    {
        if (!QTest::qWaitFor(
                [&] {
            const auto active = windows->activeWindow();
            return active && active->pid == pid;
                },
                15000))
            return std::nullopt;
        return windows->activeWindow();
    }
};

// `text` pasted into `window` by `paster`: its outcome, none when it gave none within `withinMs`.
inline std::optional<TextPaster::Outcome> pasteAndWait(TextPaster& paster, const QString& text,
    const WindowInfo& window, int withinMs)
{
    std::optional<TextPaster::Outcome> outcome;
    paster.pasteText(text, window, [&](TextPaster::Outcome o, const LeftTextRef&) { outcome = o; });
    (void)QTest::qWaitFor([&] { return outcome.has_value(); }, withinMs);
    return outcome;
}

// Our editor under test: a QTextEdit in a window, commanded line by line on its standard input.
class TargetEditor {
public:
    // With a second title, a second window of the same process (shown last) holds `secondText`;
    // `options` go to its command line as they are (see target_editor.cpp).
    explicit TargetEditor(const QString& title, const QString& text, bool accessible = true,
        const QString& secondTitle = {}, const QString& secondText = {}, const QStringList& options = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        if (accessible) {
            environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        } else {
            // Without the session bus it cannot find the accessibility bus: it never registers.
            environment.remove("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
            environment.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent");
        }
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"--title", title, "--text", text};
        if (!secondTitle.isEmpty())
            arguments << "--second-title" << secondTitle << "--second-text" << secondText;
        arguments << options;
        m_process.start(QStringLiteral(QUILLO_TARGET_EDITOR), arguments);
        const QByteArray ready = reply();
        if (ready.startsWith("READY ")) {
            const QList<QByteArray> ids = ready.mid(6).split(' ');
            m_window = ids.value(0).toULongLong();
            m_secondWindow = ids.value(1).toULongLong();
        }
    }
    ~TargetEditor()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }

    quint64 window() const { return m_window; }
    quint64 secondWindow() const { return m_secondWindow; }
    qint64 pid() const { return m_process.processId(); }

    QByteArray command(const QByteArray& line)
    {
        m_process.write(line + '\n');
        return reply();
    }
    QString text() { return QString::fromUtf8(QByteArray::fromBase64(command("text").mid(5))); }

private:
    // Waits in the event loop: the editor may need us to answer a clipboard request meanwhile.
    QByteArray reply()
    {
        if (!QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000))
            return {};
        return m_process.readLine().trimmed();
    }

    QProcess m_process;
    quint64 m_window = 0;
    quint64 m_secondWindow = 0;
};

inline QByteArray sha1(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex();
}

// Gives `owner` the user's clipboard, a text and a size×size image; answers the image's hash.
inline QByteArray copyUsersClipboard(TargetEditor& owner, int size = 24)
{
    if (owner.command("setclip " + QByteArray("saved text").toBase64() + ' ' + QByteArray::number(size)) != "OK")
        return {};
    if (!QTest::qWaitFor([] { return QGuiApplication::clipboard()->mimeData()->hasFormat("image/png"); }, 5000))
        return {};
    return sha1(QGuiApplication::clipboard()->mimeData()->data("image/png"));
}

// True once another client (`reader`) reads the user's clipboard as copyUsersClipboard() left it.
inline bool usersClipboardBack(TargetEditor& reader, const QByteArray& png, int withinMs = 10000)
{
    return QTest::qWaitFor(
        [&] {
        const QList<QByteArray> clip = reader.command("clip").split(' ');
        return QByteArray::fromBase64(clip.value(1)) == "saved text" && clip.value(2) == png;
        },
        withinMs);
}

// xterm with its default resources, running a program that prints `line`, counts the SIGINTs it
// gets (Ctrl+C, and Ctrl+Shift+C, is ^C there) and keeps every character it reads.
class TerminalProgram {
public:
    explicit TerminalProgram(const QString& line)
    {
        const QString script = m_dir.filePath(QStringLiteral("program.sh"));
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(
            QStringLiteral("n=0; trap 'n=$((n+1)); echo $n > \"$1/interrupts\"' INT\n"
                           ": > \"$1/read\"\n"
                           "printf '%s\\n' '%1'\n"
                           "echo 0 > \"$1/interrupts\"\n"
                           "while :; do IFS= read -r -s -n 1 -d '' c && printf '%s' \"$c\" >> \"$1/read\"; done\n")
                .arg(line)
                .toUtf8());
        file.close();
        m_xterm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_xterm.start(QStringLiteral("xterm"), {"-geometry", "60x8", "-e", "bash", script, m_dir.path()});
    }
    ~TerminalProgram()
    {
        m_xterm.terminate();
        if (!m_xterm.waitForFinished(5000))
            m_xterm.kill();
        m_xterm.waitForFinished(5000);
    }

    qint64 pid() const { return m_xterm.processId(); }
    // -1 until the program has printed its line and waits for input.
    int interrupts() const
    {
        const QString count = read(QStringLiteral("interrupts")).trimmed();
        return count.isEmpty() ? -1 : count.toInt();
    }
    QString typed() const { return read(QStringLiteral("read")); }

private:
    QString read(const QString& name) const
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    QTemporaryDir m_dir;
    QProcess m_xterm;
};

// A text field of process `pid` has the keyboard focus, read through its accessibility tree as a
// screen reader sees it: keys typed now reach it (typed before, they would be lost).
inline bool textFieldFocused(AccessibilityService& accessibility, qint64 pid)
{
    std::optional<AccessibilityService::Selection> answer;
    accessibility.selectedText(pid, [&](const AccessibilityService::Selection& s) { answer = s; });
    return QTest::qWaitFor([&] { return answer.has_value(); }, 5000)
        && answer->status == AccessibilityService::Selection::Status::Empty;
}

inline QString clipboardText() { return QGuiApplication::clipboard()->text(); }
