#include "FakeDesktop.h"
#include "StandinProcess.h"
#include "TemporaryDefaults.h"
#include "VoiceTestAudio.h"

#include "QuilloApp.h"
#include "SettingsKeys.h"
#include "AccountSession.h"
#include "Timings.h"
#include "UserPromptsManager.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

// The real composition root, built as main() builds it but on the fake platform, against the
// stand-in services, with a user who finished onboarding. It is driven only as the desktop and
// the user drive it (a shortcut, a selection, keys in the picker, the hold key and the
// microphone) and observed where the user would see the outcome: what the editor received, the
// clipboard, and what the services were sent. Everything between is left to the application, so
// these cases hold whatever shape its inside takes.
namespace {

const UserPrompt kTidy(QStringLiteral("Tidy Up"), QStringLiteral("Tidy this text."), QStringLiteral("sparkles"));
const UserPrompt kShout(QStringLiteral("Make It Shout"), QStringLiteral("Rewrite this in capitals."),
    QStringLiteral("megaphone"));
const UserPrompt kGrammar(QStringLiteral("Fix Grammar"), QStringLiteral("Fix the grammar."),
    QStringLiteral("textformat"));

const Shortcut kAltJ(Qt::Key_J, ShortcutModifier::Option);
const Shortcut kAltS(Qt::Key_S, ShortcutModifier::Option);

using Status = AccessibilityService::Selection::Status;

} // namespace

class TestComposition : public QObject {
    Q_OBJECT

    StandinProcess m_standin;
    TemporaryDefaults m_defaults;
    std::unique_ptr<FakeDesktop> m_desktop;
    std::unique_ptr<AccountSession> m_session;
    std::unique_ptr<QuilloApp> m_app;

    FakePlatform& platform() { return m_desktop->platform; }

    QJsonObject lastFix() { return m_standin.state("fix").value("last").toObject(); }
    int fixCount() { return m_standin.state("fix").value("count").toInt(); }

    // The picker's search field, once a picker has the keyboard.
    static QLineEdit* pickerField()
    {
        QLineEdit* field = nullptr;
        (void)QTest::qWaitFor(
            [&] {
            field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return field && field->isVisible();
            },
            5000);
        return field;
    }

    static bool ringShown()
    {
        const QWidgetList shown = QApplication::topLevelWidgets();
        return std::any_of(shown.begin(), shown.end(),
            [](const QWidget* window) { return window->isVisible() && window->inherits("LoadingRingWindow"); });
    }

    // Presses `key` in the picker until the picker takes it and closes: it listens for keys a
    // moment after it took the keyboard, and a key pressed before that is lost, as it would be
    // for a user. False when the picker stays open.
    static bool pressUntilClosed(QLineEdit* field, Qt::Key key)
    {
        QPointer<QLineEdit> open(field);
        return QTest::qWaitFor(
            [&] {
            if (!open || !open->isVisible())
                return true;
            QTest::keyClick(open, key);
            return false;
            },
            5000);
    }

    // Signed in with a session the stand-in issued; its access token.
    QString signIn()
    {
        const QJsonObject issued =
            m_standin.post("/auth/v1/token?grant_type=password", {{"email", "ada@example.com"}, {"password", "secret"}})
                .json();
        bool answered = false;
        m_session->setSession(issued["access_token"].toString(), issued["refresh_token"].toString(),
            [&](const std::optional<AuthError>& error) { answered = !error; });
        return QTest::qWaitFor([&] { return answered; }, 5000) ? issued["access_token"].toString() : QString();
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        m_standin.exportServiceEnvironment();
    }

    void init()
    {
        QVERIFY(m_standin.reset());
        UserDefaults& defaults = m_defaults.renew();
        defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
        defaults.setBool(SettingsKeys::isFnKeyEnabled, true);
        UserPromptsManager prompts(defaults);
        prompts.setUserPrompts({kTidy, kShout, kGrammar});
        prompts.savePrompts();

        m_desktop = std::make_unique<FakeDesktop>();
        platform().fakeClock().current = QDateTime::currentDateTimeUtc(); // the stand-in's sessions expire in real time
        m_session = std::make_unique<AccountSession>(platform().secrets(), platform().fakeClock(), defaults,
            m_standin.url(), QStringLiteral("test-anon-key"));
        m_app = std::make_unique<QuilloApp>(platform(), *m_session);
        m_app->start();
        // Onboarding is done: the shortcuts and the hold key are live at once.
        QVERIFY(platform().fakeShortcuts().isGrabbed(kAltJ));
        QVERIFY(platform().fakeShortcuts().isGrabbed(kAltS));
        QVERIFY(platform().fakeHoldKeyMonitor().isRunning());
    }

    void cleanup()
    {
        m_app.reset();
        m_session.reset();
        m_desktop.reset();
    }

    // Alt+J over a selection: the picker opens, the chosen prompt's instruction goes to the
    // backend with the selection and the user's token, and the rewrite replaces the selection
    // in the editor and stays on the clipboard.
    void pickerFixesTheSelection_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("instruction");
        QTest::newRow("Enter on the first row") << QString() << kTidy.description;
        QTest::newRow("a typed filter") << QString("shout") << kShout.description;
    }
    void pickerFixesTheSelection()
    {
        QFETCH(QString, typed);
        QFETCH(QString, instruction);
        const QString token = signIn();
        QVERIFY(!token.isEmpty());
        QVERIFY(m_standin.control("fix", {{"requireAuth", true}}));
        m_desktop->answerAccessibility(Status::Selected, "teh fox jumps");

        platform().fakeShortcuts().tap(kAltJ);
        QLineEdit* field = pickerField();
        QVERIFY2(field, "no picker took the keyboard");
        QTest::keyClicks(field, typed);
        QVERIFY2(pressUntilClosed(field, Qt::Key_Return), "the picker stayed open");

        QTRY_COMPARE(m_desktop->pasted, QStringList{"Teh fox jumps."});
        QCOMPARE(m_desktop->pasteWindows(), QList<quint64>{FakeDesktop::editorWindow});
        QTRY_COMPARE(m_desktop->clipboard().restores, 1); // the user's clipboard (empty) is given back
        QCOMPARE(m_desktop->clipboard().text(), QString());
        QCOMPARE(fixCount(), 1);
        const QJsonObject request = lastFix();
        QCOMPARE(request["body"]["selectedText"].toString(), QString("teh fox jumps"));
        QCOMPARE(request["body"]["prompt"].toString(), instruction);
        QCOMPARE(request["headers"]["authorization"].toString(), "Bearer " + token);
    }

    // Alt+J over one of Quillo's own windows that takes no text (the dashboard in front): no copy
    // chord, no picker, and the user is told at once why.
    void pickerKeyOverOurOwnWindowSaysSo()
    {
        m_desktop->answerAccessibility(Status::Selected, "the dashboard");
        QWidget dashboard;
        auto* button = new QPushButton("Settings", &dashboard);
        button->setFocus();
        dashboard.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dashboard));
        platform().fakeWindows().addWindow(quint64(dashboard.winId()), "Quillo", "Dashboard");
        const QList<QPointer<FakeStatusItem>>& tray = platform().fakeStatusItems().created;
        QVERIFY(!tray.isEmpty() && tray.first());

        platform().fakeShortcuts().tap(kAltJ);

        QTRY_COMPARE(tray.first()->messages.size(), 1);
        QVERIFY2(tray.first()->messages.first().contains("its own window"), qPrintable(tray.first()->messages.first()));
        QVERIFY(m_desktop->keys().sent.isEmpty());
        const QWidgetList shown = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(shown.begin(), shown.end(),
            [](const QWidget* window) { return window->isVisible() && window->findChild<QLineEdit*>(); }));

        // Back in the editor, the key opens the picker as ever.
        platform().fakeWindows().active = FakeDesktop::editorWindow;
        platform().fakeShortcuts().tap(kAltJ);
        QVERIFY2(pickerField(), "no picker took the keyboard");
        QCOMPARE(tray.first()->messages.size(), 1);
    }

    // Alt+S: the editor selects the line before the caret, the line goes to the backend with
    // the first "Fix" prompt, and the rewrite replaces it.
    void fixShortcutFixesTheCurrentLine()
    {
        m_desktop->lineBeforeCaret = "this line has a eror";

        platform().fakeShortcuts().tap(kAltS);

        QTRY_COMPARE(m_desktop->pasted, QStringList{"This line has a eror."});
        QCOMPARE(m_desktop->pasteWindows(), QList<quint64>{FakeDesktop::editorWindow});
        QTRY_COMPARE(m_desktop->clipboard().restores, 1); // the user's clipboard (empty) is given back
        QCOMPARE(m_desktop->clipboard().text(), QString());
        const QList<FakeKeySynthesizer::Sent> sent = m_desktop->keys().sent;
        QVERIFY(!sent.isEmpty());
        QCOMPARE(sent.first().chord, KeySynthesizer::Chord::SelectToLineStart);
        const QJsonObject request = lastFix();
        QCOMPARE(request["body"]["selectedText"].toString(), QString("this line has a eror"));
        QCOMPARE(request["body"]["prompt"].toString(), kGrammar.description);
    }

    // Escape after the current-line key ends its work wherever it is, also where the line is read
    // through accessibility and nothing waits for the clipboard: let go before the key's release,
    // nothing is sent at all; during the request, the request is dropped, nothing is pasted and the
    // line's selection is undone.
    void escapeStopsTheLineKeysWork_data()
    {
        QTest::addColumn<bool>("beforeRelease");
        QTest::newRow("before the key is let go") << true;
        QTest::newRow("while the request is out") << false;
    }
    void escapeStopsTheLineKeysWork()
    {
        QFETCH(bool, beforeRelease);
        const Shortcut escape(Qt::Key_Escape, {});
        FakeShortcutRegistry& keys = platform().fakeShortcuts();
        m_desktop->lineBeforeCaret = "this line has a eror";
        if (!beforeRelease)
            QVERIFY(m_standin.control("fix", {{"mode", "hang"}}));

        keys.press(kAltS);
        if (beforeRelease)
            keys.tap(escape);
        keys.release(kAltS);
        if (beforeRelease) {
            // The key pressed again does its work as ever: the first press sent nothing.
            keys.tap(kAltS);
            QTRY_COMPARE(m_desktop->pasted, QStringList{"This line has a eror."});
            QCOMPARE(fixCount(), 1);
            QCOMPARE(m_desktop->keys().sent.first().chord, KeySynthesizer::Chord::SelectToLineStart);
            return;
        }
        QTRY_COMPARE(fixCount(), 1);
        keys.tap(escape);
        QTRY_VERIFY(!m_desktop->keys().sent.isEmpty()
            && m_desktop->keys().sent.last().chord == KeySynthesizer::Chord::Unselect);
        QCOMPARE(m_desktop->accessibility().selection.status, Status::Empty);
        QVERIFY(m_desktop->pasted.isEmpty());
    }

    // The prompt key while a paste is unread, its capture waiting behind it, and keys typed before
    // the picker shows: the prompt key owns them. They go into the picker's search field once it
    // shows, Return doing there what it does (the filtered prompt runs); Escape, also before the
    // key is let go, cancels: no copy, no picker. None reaches the application. Only where the
    // keyboard cannot be held does the key reach it, ending the wait, and the user is told.
    void keysBeforeThePickerShows_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("escape");
        QTest::addColumn<bool>("beforeRelease"); // typed while the prompt key is still down
        QTest::addColumn<bool>("keyboardHeldElsewhere");
        QTest::addColumn<QString>("selected"); // none: the picker opens in reply mode
        QTest::newRow("typed into the search field") << "sh" << false << false << false << "teh fox";
        QTest::newRow("typed before the key is let go") << "sh" << false << true << false << "teh fox";
        QTest::newRow("typed, Return runs the filtered prompt") << "shout\r" << false << false << false << "teh fox";
        QTest::newRow("typed into the reply mode's field") << "sh" << false << false << false << QString();
        QTest::newRow("Escape during the wait") << "sh" << true << false << false << "teh fox";
        QTest::newRow("Escape before the key is let go") << QString() << true << true << false << "teh fox";
        QTest::newRow("the keyboard held by another application") << "x" << false << false << true << "teh fox";
    }
    void keysBeforeThePickerShows()
    {
        QFETCH(QString, typed);
        QFETCH(bool, escape);
        QFETCH(bool, beforeRelease);
        QFETCH(bool, keyboardHeldElsewhere);
        QFETCH(QString, selected);
        FakeShortcutRegistry& keys = platform().fakeShortcuts();
        keys.keyboardTakenByOthers = keyboardHeldElsewhere;
        Timings timings = Timings::current();
        timings.clipboardGiveBackDeadlineMs = 60000; // the line's paste stays unread until the test reads it
        Timings::setCurrent(timings);
        m_desktop->ignoresPaste = true;
        m_desktop->lineBeforeCaret = "this line has a eror";
        keys.tap(kAltS);
        QTRY_COMPARE(m_desktop->pasted.size(), 1);
        m_desktop->answerAccessibility(Status::NotRegistered); // read by the copy chord: it must wait
        m_desktop->copies = selected;
        const QList<QPointer<FakeStatusItem>>& tray = platform().fakeStatusItems().created;
        QVERIFY(!tray.isEmpty() && tray.first());
        const qsizetype chordsBefore = m_desktop->keys().sent.size();
        const auto typeAll = [&] {
            for (const QChar c : typed) {
                if (c == QLatin1Char('\r'))
                    keys.type(ShortcutRegistry::TypedKey{Qt::Key_Return, {}, QString()});
                else
                    keys.type(QString(c));
            }
            if (escape)
                keys.type(ShortcutRegistry::TypedKey{Qt::Key_Escape, {}, QString()});
        };

        keys.press(kAltJ);
        if (beforeRelease)
            typeAll();
        keys.release(kAltJ);
        if (!beforeRelease) {
            QTRY_VERIFY(ringShown()); // the capture waits behind the unread paste
            typeAll();
        }
        // The paste ahead is read late: the capture's turn comes, unless the wait ended.
        emit m_desktop->clipboard().offeredTextRead(FakeDesktop::editorWindow);

        const auto pickerShown = [] {
            const QWidgetList shown = QApplication::topLevelWidgets();
            return std::any_of(shown.begin(), shown.end(),
                [](const QWidget* window) { return window->isVisible() && window->findChild<QLineEdit*>(); });
        };
        const auto told = [&] {
            return std::any_of(tray.first()->messages.begin(), tray.first()->messages.end(),
                [](const QString& message) { return message.contains("prompt picker did not open"); });
        };
        const auto copies = [&] {
            const QList<FakeKeySynthesizer::Sent> sent = m_desktop->keys().sent.mid(chordsBefore);
            return std::count_if(sent.begin(), sent.end(),
                [](const FakeKeySynthesizer::Sent& chord) { return chord.chord == KeySynthesizer::Chord::Copy; });
        };
        if (keyboardHeldElsewhere) {
            QTRY_VERIFY(told());
            QCOMPARE(keys.typedToApplication.size(), 1);
            QVERIFY(!pickerShown());
            QCOMPARE(copies(), 0);
            return;
        }
        QVERIFY(keys.typedToApplication.isEmpty());
        if (escape) {
            // The line key again: its work borrows the clipboard after any capture the prompt key
            // still had, so once its fix is pasted, that capture would have copied and opened.
            m_desktop->readsPasteAfterMs = 0;
            m_desktop->ignoresPaste = false;
            keys.tap(kAltS);
            QTRY_COMPARE(m_desktop->pasted.size(), 2);
            QCOMPARE(copies(), 0);
            QVERIFY(!pickerShown());
            QVERIFY(!told());
            QVERIFY(keys.typedToApplication.isEmpty());
            return;
        }
        if (typed.endsWith(QLatin1Char('\r'))) {
            QTRY_COMPARE(fixCount(), 2); // the line's, then the picker's
            const QJsonObject request = lastFix();
            QCOMPARE(request["body"]["selectedText"].toString(), QString("teh fox"));
            QCOMPARE(request["body"]["prompt"].toString(), kShout.description);
        } else {
            QLineEdit* field = pickerField();
            QVERIFY2(field, "no picker took the keyboard");
            QTRY_COMPARE(field->text(), typed);
        }
        QCOMPARE(copies(), 1);
        QVERIFY(!told());
        QVERIFY(keys.typedToApplication.isEmpty());
    }

    // The hold key: held, the microphone's audio streams to the speech service whole; released,
    // the transcript is pasted into the editor, the user's clipboard given back and the words
    // counted on the dashboard.
    void holdKeyDictatesIntoTheEditor()
    {
        const QString transcript = "Hello from the microphone.";
        QVERIFY(m_standin.control("audio", {{"transcript", transcript}}));
        FakeAudioInputFactory& microphones = platform().fakeAudioInputs();
        const QByteArray spoken = VoiceTest::tone(0.5, microphones.rate);

        platform().fakeHoldKeyMonitor().pressHoldKey();
        QTRY_VERIFY(microphones.last() && microphones.last()->isActive());
        QTRY_COMPARE(VoiceTest::audioConnections(m_standin).size(), 1);
        microphones.last()->feed(spoken);
        platform().fakeHoldKeyMonitor().releaseHoldKey();

        QTRY_COMPARE(m_desktop->pasted, QStringList{transcript});
        QCOMPARE(m_desktop->pasteWindows(), QList<quint64>{FakeDesktop::editorWindow});
        QTRY_COMPARE(m_desktop->clipboard().restores, 1); // the user's clipboard (empty) is given back
        QCOMPARE(m_desktop->clipboard().text(), QString());
        const QJsonObject connection = VoiceTest::audioConnections(m_standin).first().toObject();
        QCOMPARE(connection["config"]["sample_rate"].toInt(), microphones.rate);
        QCOMPARE(VoiceTest::recordedPcm(connection), spoken);
        QTRY_COMPARE(microphones.activeCount(), 0); // the microphone is let go
        // The dashboard counts the dictation and its four words.
        QTRY_COMPARE(m_defaults->intValue(SettingsKeys::totalWordsDictated).value_or(0), 4);
        QCOMPARE(m_defaults->intValue(SettingsKeys::transcriptionCount).value_or(0), 1);
    }
};

QTEST_MAIN(TestComposition)
#include "tst_composition.moc"
