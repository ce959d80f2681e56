// The user's clipboard through a paste and a capture, with clipboard owners and paste targets that
// take their time: an editor that reads the paste late, owners that hand a big content over slowly
// or stop, an editor stopped right after it copied. Run inside tests/e2e/session.sh.
#include "ClipboardManagerProcess.h"
#include "LogCapture.h"
#include "SelectionCapture.h"
#include "PasterNotices.h"
#include "TextPaster.h"
#include "Timings.h"
#include "TextE2eSupport.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <csignal>

namespace {


// A clipboard owner of our own making that hands its text over in slow chunks (see slow_clipboard_owner.cpp).
class SlowOwner {
public:
    explicit SlowOwner(const QStringList& arguments)
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(QUILLO_SLOW_CLIPBOARD_OWNER), arguments);
        if (QTest::qWaitFor([this] { return m_process.canReadLine(); }, 10000)) {
            const QByteArray ready = m_process.readLine().trimmed();
            if (ready.startsWith("READY "))
                m_hash = ready.mid(6);
        }
    }
    ~SlowOwner()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    QByteArray hash() const { return m_hash; } // empty until it owns the clipboard
    // It said "BUSY": the first reader's request for the text keeps it busy now (--busy-ms).
    bool waitBusy()
    {
        return QTest::qWaitFor(
            [this] {
            while (m_process.canReadLine()) {
                if (m_process.readLine().trimmed() == "BUSY")
                    m_busy = true;
            }
            return m_busy;
            },
            10000);
    }

private:
    QProcess m_process;
    QByteArray m_hash;
    bool m_busy = false;
};

// The longest time the event loop went without turning, from start() on.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setInterval(0);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = qMax(m_longest, m_clock.restart());
            ++m_turns;
        });
    }
    void start()
    {
        m_clock.start();
        m_timer.start();
    }
    qint64 longestMs() const { return qMax(m_longest, m_clock.elapsed()); }
    int turns() const { return m_turns; }
    void resetTurns() { m_turns = 0; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_longest = 0;
    int m_turns = 0;
};

} // namespace

class TestClipboardX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<TextPlatform> m_platform;
    std::unique_ptr<ClipboardLoans> m_loans;
    std::unique_ptr<SelectionCapture> m_capture;
    std::unique_ptr<TextPaster> m_paster;

    std::optional<TextPaster::Outcome> paste(const QString& text, const WindowInfo& window)
    {
        return pasteAndWait(*m_paster, text, window, 30000);
    }

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY2(m_platform->windows->isAvailable(), qPrintable(m_platform->windows->errorString()));
        QVERIFY2(m_platform->keys->isAvailable(), qPrintable(m_platform->keys->errorString()));
        m_loans = std::make_unique<ClipboardLoans>(*m_platform->clipboard);
        m_capture = std::make_unique<SelectionCapture>(*m_platform, *m_loans);
        m_paster = std::make_unique<TextPaster>(*m_platform, *m_capture, *m_loans);
    }

    // An editor that reads the paste 2 s after the key gets the fix, not the user's old clipboard,
    // which comes back once it read.
    void lateReaderGetsThePaste()
    {
        QVERIFY(Timings::current().clipboardGiveBackDeadlineMs > 2000);
        TargetEditor editor("Late editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        const QByteArray png = copyUsersClipboard(editor);
        QVERIFY(!png.isEmpty());
        QCOMPARE(editor.command("pastelate 2000"), QByteArray("OK"));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        PasterNotices notices(*m_paster);
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QString("alpha beta delta"), 10000);
        QVERIFY(usersClipboardBack(editor, png, 20000));
        QVERIFY(notices.isEmpty());
    }

    // The user copies something while the editor has not read the paste yet: the editor gets the
    // copy, which stays on the clipboard; the user is told, and a middle-click pastes the text.
    void copyBeforeALateRead()
    {
        TargetEditor editor("Late editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        QVERIFY(!copyUsersClipboard(editor).isEmpty());
        QCOMPARE(editor.command("pastelate 1500"), QByteArray("OK"));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        PasterNotices notices(*m_paster);
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        QCOMPARE(editor.command("setclip " + QByteArray("copied since").toBase64() + " 8"), QByteArray("OK"));
        QTRY_COMPARE_WITH_TIMEOUT(editor.text(), QString("alpha beta copied since"), 10000);
        QTRY_COMPARE(notices.size(), 1);
        QVERIFY2(notices.at(0).at(0).toString().contains("middle-click"), qPrintable(notices.at(0).at(0).toString()));
        QCOMPARE(editor.command("primary"), "PRIMARY " + QByteArray("delta").toBase64());
        QVERIFY(editor.command("clip").startsWith("CLIP " + QByteArray("copied since").toBase64() + ' '));
    }

    // A picker's capture that starts while a dictation's paste is still reading the user's
    // clipboard: each read gets the whole clipboard, and the user's comes back after the paste,
    // with nothing said (the capture finds nothing selected).
    void captureWhileAPasteReadsTheClipboard()
    {
        TargetEditor editor("Dictation editor", "alpha");
        QVERIFY(m_platform->waitActive(editor.window()));
        const QByteArray png = copyUsersClipboard(editor);
        QVERIFY(!png.isEmpty());
        QVERIFY(keys({"ctrl+End"}));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        PasterNotices pasteNotices(*m_paster);
        QSignalSpy captureNotices(m_capture.get(), &SelectionCapture::notice);
        m_capture->setStages(SelectionCapture::CopyChordStage);
        const auto allStages = qScopeGuard([this] { m_capture->setStages(SelectionCapture::AllStages); });
        std::optional<bool> pasted;
        std::optional<CapturedSelection> captured;
        m_paster->pasteAtCaret(" delta", *window,
            [&](Paster::Outcome o, const LeftTextRef&) { pasted = o == Paster::Outcome::Pasted; });
        m_capture->getSelectedText([&](const CapturedSelection& s) { captured = s; });
        QTRY_VERIFY_WITH_TIMEOUT(pasted && captured, 20000);
        QVERIFY(*pasted);
        QVERIFY2(!captured->text, qPrintable(captured->text.value_or(QString()))); // nothing was selected
        QTRY_COMPARE(editor.text(), QString("alpha delta"));
        QVERIFY(usersClipboardBack(editor, png, 20000));
        QVERIFY2(pasteNotices.isEmpty(), qPrintable(pasteNotices.value(0).value(0).toString()));
        QVERIFY2(captureNotices.isEmpty(), qPrintable(captureNotices.value(0).value(0).toString()));
    }

    // A big clipboard whose owner takes its time is followed to its end and given back after the
    // paste; one whose owner stops halfway is emptied, and the notice says so.
    void slowBigClipboardThroughAPaste_data()
    {
        QTest::addColumn<QStringList>("owner");
        QTest::addColumn<bool>("kept");
        QTest::addColumn<QString>("notice");
        const QString twentyMegabytes = QString::number(20 * 1024 * 1024);
        // 80 chunks, 20 ms apart: well past the time an owner has to answer at first.
        QTest::newRow("20 MB sent slowly")
            << QStringList{"--bytes", twentyMegabytes, "--interval", "20"} << true << QString();
        QTest::newRow("stops after 5 chunks")
            << QStringList{"--bytes", twentyMegabytes, "--stall-after", "5"} << false << "stopped sending";
    }
    void slowBigClipboardThroughAPaste()
    {
        QFETCH(QStringList, owner);
        QFETCH(bool, kept);
        QFETCH(QString, notice);
        TargetEditor editor("Paste editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        SlowOwner users(owner);
        QVERIFY(!users.hash().isEmpty());
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        PasterNotices notices(*m_paster);
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        QTRY_COMPARE(editor.text(), QString("alpha beta delta"));
        const QByteArray expected = kept ? users.hash() + ' ' + QByteArray::number(20 * 1024 * 1024) : "- 0";
        QTRY_COMPARE_WITH_TIMEOUT(editor.command("cliphash"), "CLIPHASH " + expected, 20000);
        QTRY_COMPARE(notices.size(), notice.isEmpty() ? 0 : 1);
        if (!notice.isEmpty())
            QVERIFY2(notices.at(0).at(0).toString().contains(notice), qPrintable(notices.at(0).at(0).toString()));
    }

    // A 16 MiB clipboard whose owner is busy handing it to a clipboard manager answers our request
    // for its formats late: its process alive, it is waited for, and the user's clipboard comes back
    // whole after the paste, with nothing said.
    void busyOwnerIsWaitedFor()
    {
        TargetEditor editor("Paste editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        ClipboardManager manager;
        QVERIFY(manager.waitReady());
        const qsizetype size = 16 * 1024 * 1024;
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        SlowOwner users({"--bytes", QString::number(size), "--busy-ms", "2500"});
        QVERIFY(!users.hash().isEmpty());
        QVERIFY2(users.waitBusy(), "the clipboard manager did not ask the owner for its text");
        PasterNotices notices(*m_paster);
        const LogCapture log;
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        // Asked while the owner was busy: waited for, not given up at the first deadline.
        QVERIFY(!log.containing("is alive but has not answered yet").isEmpty());
        QTRY_COMPARE(editor.text(), QString("alpha beta delta"));
        QTRY_COMPARE_WITH_TIMEOUT(editor.command("cliphash"),
            "CLIPHASH " + users.hash() + ' ' + QByteArray::number(size), 20000);
        QVERIFY2(notices.isEmpty(), qPrintable(notices.value(0).value(0).toString()));
    }

    // A clipboard manager that honours the password manager's mark (as Klipper and CopyQ do) is
    // offered no text a paste only lends the clipboard; a text left there for the user (a paste
    // never taken, the user's own Copy) carries no mark, as the user's clipboard given back.
    void onlyLentTextsAreMarked_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QList<QByteArray>>("hints"); // each new owner's mark, in order
        QTest::newRow("a paste taken") << "taken" << QList<QByteArray>{"secret", "-"};
        QTest::newRow("a paste never taken") << "never" << QList<QByteArray>{"secret", "-"};
        QTest::newRow("the user's own Copy") << "copy" << QList<QByteArray>{"-"};
    }
    void onlyLentTextsAreMarked()
    {
        QFETCH(QString, how);
        QFETCH(QList<QByteArray>, hints);
        TargetEditor editor("Marked editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        QVERIFY(!copyUsersClipboard(editor).isEmpty());
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(window);
        ClipboardManager manager(true);
        QVERIFY(manager.waitReady());
        if (how == "copy") {
            m_paster->copyToClipboard("delta");
        } else {
            if (how == "never")
                QCOMPARE(editor.command("pastelate never"), QByteArray("OK"));
            QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
            QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        }
        QTRY_COMPARE_WITH_TIMEOUT(manager.hints(), hints, 20000);
        if (how != "taken") // left for the user
            QVERIFY(editor.command("clip").startsWith("CLIP " + QByteArray("delta").toBase64() + ' '));
    }

    // A 4000-pixel image takes its owner a while to encode on request: kept all the same.
    void bigImageThroughAPaste()
    {
        TargetEditor owner("Image owner", QString(), false);
        QVERIFY(m_platform->waitActive(owner.window()));
        const QByteArray png = copyUsersClipboard(owner, 4000);
        QVERIFY(!png.isEmpty());
        TargetEditor editor("Paste editor", "alpha beta gamma");
        QVERIFY(m_platform->waitActive(editor.window()));
        const auto window = m_platform->windows->activeWindow();
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        PasterNotices notices(*m_paster);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(paste("delta", *window), TextPaster::Outcome::Pasted);
        qInfo() << "paste over a 4000-px image clipboard answered after" << clock.elapsed() << "ms";
        QTRY_COMPARE(editor.text(), QString("alpha beta delta"));
        QVERIFY(usersClipboardBack(editor, png, 20000));
        QVERIFY(notices.isEmpty());
    }

    // The text the copy chord put on the clipboard is read with the event loop running: an editor
    // stopped right after it copied fails the capture with a notice, and the user's clipboard comes
    // back. The figure (the longest the loop stood still) is printed.
    void stoppedEditorAfterTheCopy()
    {
        TargetEditor editor("Copying editor", "alpha beta gamma", false);
        QVERIFY(m_platform->waitActive(editor.window()));
        const QByteArray png = copyUsersClipboard(editor);
        QVERIFY(!png.isEmpty());
        QVERIFY(keys({"ctrl+End", "ctrl+shift+Left"}));
        QCOMPARE(editor.command("stoponcopy"), QByteArray("OK"));

        LoopWatch loop;
        bool copied = false;
        connect(m_platform->clipboard.get(), &ClipboardService::changed, this, [&] {
            if (!copied) // the copy, not the user's clipboard given back after it
                loop.resetTurns();
            copied = true;
        });
        QSignalSpy notices(m_capture.get(), &SelectionCapture::notice);
        m_capture->setStages(SelectionCapture::CopyChordStage);
        std::optional<CapturedSelection> captured;
        int turnsWhileRead = -1;
        QElapsedTimer clock;
        loop.start();
        clock.start();
        m_capture->getSelectedText([&](const CapturedSelection& s) {
            captured = s;
            turnsWhileRead = loop.turns();
        });
        const bool answered = QTest::qWaitFor([&] { return captured.has_value(); }, 30000);
        const qint64 elapsed = clock.elapsed();
        ::kill(pid_t(editor.pid()), SIGCONT);
        m_capture->setStages(SelectionCapture::AllStages);
        disconnect(m_platform->clipboard.get(), &ClipboardService::changed, this, nullptr);
        qInfo().noquote() << "capture answered after" << elapsed << "ms; the event loop stood still" << loop.longestMs()
                          << "ms at most";
        QVERIFY(answered);
        QVERIFY(copied);
        QVERIFY2(turnsWhileRead > 0, "the copied text was read with the event loop standing still");
        QVERIFY(!captured->text);
        QCOMPARE(captured->copyLoss, ClipboardSnapshot::Loss::NotAnswering);
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.at(0).at(0).toString().contains("could not be read"));
        QVERIFY(usersClipboardBack(editor, png, 20000));
    }
};

QTEST_MAIN(TestClipboardX11)
#include "tst_clipboard_x11.moc"
