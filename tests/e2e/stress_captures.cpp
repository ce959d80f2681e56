// A stress run of Alt+J captures, not run by any lane: the built application against freshly started
// GTK editors (mousepad, and pluma when it is installed) and our Qt editor, over a selection (the
// picker) and over the caret alone (reply mode, whose window walk follows), one after the other as
// fast as the application answers. It counts the application's crashes and starts it again after
// one. Two at once give two desktops at once. This program listens to every object event, as a screen
// reader does: only then do applications send them, and the application under test hears them too. Built on request
// only:
//   ninja -C build stress_captures
//   QUILLO_STRESS_CAPTURES=300 tests/e2e/session.sh run -- build/tests/e2e/stress_captures
#include "QuilloUnderTest.h"
#include "AppProfiles.h"
#include "ScreenE2eSupport.h"
#include "TextE2eSupport.h"
#include "DesktopE2eSupport.h"
#include "TestFiles.h"
#include "UserDefaults.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#undef signals // GLib uses the name
#include <atspi/atspi.h>
#define signals Q_SIGNALS

class StressCaptures : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    StandinProcess m_standin;
    std::unique_ptr<TextPlatform> m_platform;
    QuilloUnderTest m_app;

    // The events are dispatched by this thread's event loop (it never asks our platform's accessibility).
    static void heard(AtspiEvent* event, void* count)
    {
        ++*static_cast<int*>(count);
        g_boxed_free(ATSPI_TYPE_EVENT, event);
    }
    int m_events = 0;

    bool waitActive(qint64 pid)
    {
        return QTest::qWaitFor(
            [&] {
            const auto active = m_platform->windows->activeWindow();
            return active && active->pid == pid;
            },
            20000);
    }

public:
    // A run takes longer than QtTest's five minutes for a test function.
    StressCaptures() { qputenv("QTEST_FUNCTION_TIMEOUT", "14400000"); }

private slots:
    void captures()
    {
        const int total = qEnvironmentVariableIntValue("QUILLO_STRESS_CAPTURES") > 0
            ? qEnvironmentVariableIntValue("QUILLO_STRESS_CAPTURES")
            : 200;
        QVERIFY(m_home.isValid());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_platform = std::make_unique<TextPlatform>();
        QVERIFY(writeProfilePastOnboarding(m_home.path()));
        QVERIFY(keys({"Shift_L"}));
        QProcessEnvironment environment = webEngineEnvironment();
        QVERIFY2(m_app.start(m_home.path(), m_standin, environment), qPrintable(m_app.tail()));
        atspi_init();
        AtspiEventListener* listener = atspi_event_listener_new(&StressCaptures::heard, &m_events, nullptr);
        for (const char* type : {"object:", "window:", "focus:"})
            atspi_event_listener_register(listener, type, nullptr);

        QTemporaryDir files;
        const QString path = files.filePath("notes.txt");
        QVERIFY(writeFile(path, "Dear Sam,\nthe notes from today are attached.\nSee you on Friday."));
        QStringList gtkEditors{"mousepad"};
        if (!QStandardPaths::findExecutable("pluma").isEmpty())
            gtkEditors << "pluma";
        TargetEditor qtEditor("Qt editor under stress", "a Qt editor's text to select");
        QVERIFY(qtEditor.window());

        int crashes = 0, pickers = 0, replies = 0, contexts = 0, skipped = 0;
        QMap<QString, int> perEditor;
        for (int i = 0; i < total; ++i) {
            // Every second capture in a GTK editor started just now: it registers with the bus and
            // floods it with events while it is read.
            const bool gtk = i % 2 == 0;
            const QString name = gtk ? gtkEditors.at((i / 2) % gtkEditors.size()) : QStringLiteral("qt editor");
            QProcess editor;
            if (gtk) {
                // pluma joins a pluma of the same user through its temporary folder: one of its own.
                QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
                environment.insert("TMPDIR", files.path());
                editor.setProcessEnvironment(environment);
                editor.start(name, {path});
                if (!waitActive(editor.processId())) { // a busy machine: this one is not counted
                    qWarning().noquote() << name << "did not come up";
                    ++skipped;
                    editor.kill();
                    editor.waitForFinished(5000);
                    continue;
                }
            } else {
                QVERIFY(activate(qtEditor.window()));
                QVERIFY(waitActive(qtEditor.pid()));
            }
            const bool reply = i % 4 >= 2; // half of them: the caret alone
            QVERIFY(keys({reply ? "ctrl+End" : "ctrl+a"}));

            const qsizetype mark = m_app.mark();
            const QList<ShownWindow> before = m_app.windows();
            QVERIFY(keys({"alt+j"}));
            const bool opened = m_app.waitForLog("isReplyMode:", mark, 20000);
            if (opened && reply) {
                ++replies;
                if (m_app.waitForLog("Collected", mark, 10000))
                    ++contexts;
            } else if (opened) {
                ++pickers;
            }
            if (opened) {
                const std::optional<ShownWindow> picker = m_app.waitForNewWindow(before, shape::picker, 10000);
                if (picker) {
                    (void)QTest::qWaitFor([&] { return m_platform->windows->activeWindowId() == picker->id; }, 5000);
                    (void)keys({"Escape"});
                    (void)m_app.waitUntilGone(picker->id, 10000);
                }
            }
            ++perEditor[name];
            if (!m_app.isRunning()) {
                ++crashes;
                qWarning().noquote() << "capture" << i + 1 << "in" << name << ":" << m_app.tail(30);
                QVERIFY2(m_app.restart(), qPrintable(m_app.tail()));
            }
            if (gtk) {
                editor.terminate();
                if (!editor.waitForFinished(5000))
                    editor.kill();
                editor.waitForFinished(5000);
            }
            if ((i + 1) % 20 == 0)
                qInfo("STRESS progress: %d captures, %d crashes", i + 1, crashes);
        }
        QStringList counts;
        for (auto it = perEditor.cbegin(); it != perEditor.cend(); ++it)
            counts << QStringLiteral("%1 %2").arg(it.value()).arg(it.key());
        qInfo().noquote() << QStringLiteral("STRESS: %1 captures (%2), %3 pickers, %4 reply modes (%5 contexts read), "
                                            "%6 crashes; %7 events heard")
                                 .arg(total - skipped)
                                 .arg(counts.join(", "))
                                 .arg(pickers)
                                 .arg(replies)
                                 .arg(contexts)
                                 .arg(crashes)
                                 .arg(m_events);
        QCOMPARE(crashes, 0);
        m_app.stop();
    }
};

QTEST_MAIN(StressCaptures)
#include "stress_captures.moc"
