#pragma once

// tests/e2e/clipboard_manager beside the application, as a desktop runs one: it reads every new
// clipboard at once, which is what an unread paste's give-back must tell from its reader. The test
// program's target needs QUILLO_CLIPBOARD_MANAGER (quillo_e2e_clipboard_manager in CMake).
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QTest>

// The clipboard manager, started and read line by line.
class ClipboardManager {
public:
    // With `hints` it reads no text, only each new owner's password-manager mark (clipboard_manager.cpp).
    explicit ClipboardManager(bool hints = false)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine()) {
                const QByteArray line = m_process.readLine().trimmed();
                m_ready = m_ready || line == "READY";
                if (line.startsWith("READ "))
                    m_sizes << line.mid(5).toLongLong();
                if (line.startsWith("HINT "))
                    m_hints << line.mid(5);
            }
        });
        m_process.start(QStringLiteral(QUILLO_CLIPBOARD_MANAGER), hints ? QStringList{"--hints"} : QStringList{});
    }
    ~ClipboardManager()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool waitReady()
    {
        return QTest::qWaitFor([this] { return m_ready; }, 10000);
    }
    // How many reads it made, and whether one since the `from`th read was `bytes` long.
    int reads() const { return int(m_sizes.size()); }
    bool readSince(int from, qsizetype bytes) const { return m_sizes.mid(from).contains(bytes); }
    // With hints: each new owner's mark, in order ("-": none).
    const QList<QByteArray>& hints() const { return m_hints; }

private:
    QProcess m_process;
    bool m_ready = false;
    QList<qsizetype> m_sizes;
    QList<QByteArray> m_hints;
};
