/*
 * Runs every window, panel and dialog the shell builds through one data-driven Qt test, where each
 * row pairs a factory with Return or keypad Enter and an optional child name that must be visible
 * before the window counts as ready. For each row, the test first counts the Tab-reachable buttons
 * of a fresh window. It then rebuilds the window once per button, gives that button focus, presses
 * the key on the window, and records every button click and shortcut activation. startAfresh
 * deletes all top-level windows and rebuilds defaults, platform, session, windows and delegate
 * between builds, so whatever one press changed never reaches the next window.
 */
#include "AccessibilityPermissionAlert.h"
#include "AccountSession.h"
#include "AppDelegate.h"
#include "AuthClient.h"
#include "AuthSession.h"
#include "DefaultWindows.h"
#include "FakePlatform.h"
#include "FakeShellActions.h"
#include "FixRoadFakes.h"
#include "OnboardingStep.h"
#include "PickerViews.h"
#include "PlainTextEditorView.h"
#include "PromptDescriptionEditor.h"
#include "PromptDetailView.h"
#include "PromptsManagementView.h"
#include "ReminderView.h"
#include "SettingsKeys.h"
#include "SettingsView.h"
#include "SignInConfirmDialog.h"
#include "SuccessView.h"
#include "SuggestionView.h"
#include "SymbolPickerDialog.h"
#include "TemporaryDefaults.h"
#include "Timings.h"
#include "UpdateResultWindow.h"
#include "VocabularyManager.h"
#include "VocabularyView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QTest>
#include <functional>

// Stands in for the browser: the pages some buttons open.
class PageSink : public QObject {
    Q_OBJECT
public slots:
    // The slot does nothing, so https pages that buttons open through QDesktopServices land here
    // and no browser starts.
    void open(const QUrl&) {}
};

namespace {

// Builds one window (or panel, or dialog) as the user meets it, not yet shown.
using WindowFactory = std::function<QWidget*()>;

// The buttons the user can Tab to in `window` now, in a fixed order.
QList<QAbstractButton*> reachableButtons(QWidget* window)
{
    // The list keeps findChildren's order, so index i names the same button on each rebuild only
    // while the window creates its children in the same order; eachFocusedButton relies on that.
    QList<QAbstractButton*> found;
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        // A button that takes focus only by click (no TabFocus bit), is hidden or is disabled is
        // left out.
        if (button->isVisible() && button->isEnabled() && (button->focusPolicy() & Qt::TabFocus))
            found << button;
    }
    return found;
}

// Labels an object as its class name plus a quoted name, trying the accessible name, then the
// button text, then objectName; a QPushButton with text "Close" and no accessible name gives
// QPushButton "Close".
QString describe(const QObject* object)
{
    const auto* button = qobject_cast<const QAbstractButton*>(object);
    QString name = button ? button->accessibleName() : QString();
    if (name.isEmpty() && button)
        name = button->text();
    if (name.isEmpty())
        name = object->objectName();
    return QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(object->metaObject()->className()), name);
}

} // namespace

// Return and Enter (the keypad's) press the button that has the keyboard, in each of Quillo's
// windows, panels and dialogs as the shell runs them: that button acts, and nothing else does (no
// other button, no key equivalent of the window, no copy to the clipboard).
class TestButtonKeys : public QObject {
    Q_OBJECT

    PageSink m_pages;
    // These are held by pointer so startAfresh can destroy and rebuild them each time; each later
    // one is built from references to earlier ones.
    std::unique_ptr<TemporaryDefaults> m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<AccountSession> m_session;
    std::unique_ptr<DefaultWindows> m_windows;
    std::unique_ptr<AppDelegate> m_delegate;
    FakeShellActions m_shell;
    FakePaster m_paster;
    QStringList m_acted; // what the key made act: buttons, key equivalents

    void signInStored()
    {
        // The stored session expires an hour after the fake clock's current time.
        const qint64 inAnHour = m_platform->fakeClock().current.toSecsSinceEpoch() + 3600;
        // Written before createSettings runs in the signed-in row, which then waits for
        // accountCard to be visible.
        m_platform->secrets().values.insert(AuthClient::kSessionKey,
            AuthSession{"access", "refresh", inAnHour, AuthUser{"user-1", QStringLiteral("ada@example.com")}}.encode());
    }

    QWidget* onboardingAt(OnboardingStep step)
    {
        // The stored step is set before the window is created, so each onboarding row builds its
        // window with its own step.
        UserDefaults::standard().setInt(SettingsKeys::lastOnboardingStep, int(step));
        return m_windows->createOnboarding(m_shell);
    }

    SuggestionView* suggestionView(bool replyMode)
    {
        SuggestionView::Options options;
        options.paster = &m_paster;
        options.sourceAppName = QStringLiteral("Editor");
        options.makeEditor = [](QWidget* parent) -> TextEditorView* { return new PlainTextEditorView(parent); };
        // No parent, so the view is a top-level window; reply mode gets generated text, the picker
        // a fixed 280 by 230 size.
        auto* view = new SuggestionView(QString(), QStringLiteral("the text"), replyMode, nullptr, options);
        if (replyMode)
            view->showGeneratedText(QStringLiteral("A reply."));
        else
            view->resize(280, 230);
        return view;
    }

    // The prompt editor's detail shown, and what `open` opens over it.
    QWidget* overPromptEditor(const std::function<QWidget*(PromptDetailView&)>& open)
    {
        auto* editor = static_cast<PromptsManagementView*>(m_windows->createPromptEditor(m_shell));
        editor->show();
        // Null here fails the caller's QVERIFY: the editor never became active or has no detail
        // view.
        if (!QTest::qWaitForWindowActive(editor) || !editor->detailView())
            return nullptr;
        // The detail puts the keyboard in its instruction first.
        QWidget* instruction = editor->detailView()->descriptionEditor();
        const auto focused = [instruction] {
            QWidget* focus = QApplication::focusWidget();
            // Focus on a child of the instruction editor counts as well.
            return focus && (focus == instruction || instruction->isAncestorOf(focus));
        };
        if (!QTest::qWaitFor(focused))
            return nullptr;
        // The dialog is opened only once focus has settled in the instruction.
        return open(*editor->detailView());
    }

    // Shown, with the keyboard, once `ready` holds; the window the key goes to.
    static QWidget* shown(QWidget* window, const QString& ready)
    {
        // A factory that found nothing passes null through, so the caller's QVERIFY fails.
        if (!window)
            return nullptr;
        window->show();
        window->activateWindow();
        if (!QTest::qWaitFor([window] { return QApplication::activeWindow() == window; }))
            return nullptr;
        // An empty ready name skips this wait.
        if (!ready.isEmpty() && !QTest::qWaitFor([&] {
                auto* part = window->findChild<QWidget*>(ready);
                return part && part->isVisible();
            }))
            return nullptr;
        return window;
    }

    // Every window gone, and a fresh profile and shell for the next: what a button did stays out
    // of the next window.
    void startAfresh()
    {
        // QPointer guards against a window already deleted along with an earlier one; its pointer
        // then reads null and deleting null does nothing.
        QList<QPointer<QWidget>> windows;
        for (QWidget* window : QApplication::topLevelWidgets())
            windows << window;
        for (const QPointer<QWidget>& window : windows)
            delete window.data();
        // Lets events and deferred deletions queued by the deleted windows run before the objects
        // they were built on are reset.
        QCoreApplication::processEvents();
        // Reset in reverse order of construction, since the delegate holds the windows and the
        // windows hold the platform and session.
        m_delegate.reset();
        m_windows.reset();
        m_session.reset();
        m_platform.reset();
        m_defaults.reset();
        // A fresh TemporaryDefaults per build keeps settings written by one press out of the next
        // window.
        m_defaults = std::make_unique<TemporaryDefaults>();
        m_platform = std::make_unique<FakePlatform>();
        m_session = std::make_unique<AccountSession>(m_platform->secrets(), m_platform->fakeClock(), **m_defaults,
            QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"));
        m_windows = std::make_unique<DefaultWindows>(*m_platform, *m_session);
        // The shell as it runs: the rule is its.
        m_delegate = std::make_unique<AppDelegate>(*m_platform, AppDelegate::Services{m_windows.get(), nullptr});
        // Copies are cleared here, so the clipboard check after each press sees only that press.
        m_paster.copies.clear();
    }

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        // Routes https URLs to PageSink's "open" slot for the whole run; cleanupTestCase removes
        // the handler.
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_pages, "open");
        startAfresh();
    }
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

    void cleanup() { startAfresh(); }

    void eachFocusedButton_data()
    {
        QTest::addColumn<WindowFactory>("make");
        QTest::addColumn<QString>("ready"); // the part that shows a moment after the window
        // Pairs a row name with its factory and ready part, so each window gets one row per key
        // below.
        struct Window {
            const char* name;
            WindowFactory make;
            QString ready;
        };
        const QList<Window> windows{
            {"settings", [this] { return m_windows->createSettings(m_shell); }, {}},
            {"settings signed in",
                [this] {
            signInStored();
            return m_windows->createSettings(m_shell);
             },
                QStringLiteral("accountCard")},
            {"prompt editor", [this] { return m_windows->createPromptEditor(m_shell); }, {}},
            {"prompt delete question",
                [this] {
            // The delete question and the symbol picker open over a prompt editor whose
            // instruction already has focus.
            return overPromptEditor([](PromptDetailView& detail) -> QWidget* {
                detail.requestDelete();
                return detail.deleteConfirmation();
            });
             },
                {}},
            {"symbol picker",
                [this] {
            return overPromptEditor([](PromptDetailView& detail) -> QWidget* {
                detail.chooseIcon();
                return detail.symbolPicker();
            });
             },
                {}},
            {"vocabulary, a word typed",
                [this] {
            // The vocabulary has one stored word and text in its input field when the window
            // shows.
            VocabularyManager(UserDefaults::standard()).addWord(QStringLiteral("Quillo"));
            auto* vocabulary = static_cast<VocabularyView*>(m_windows->createVocabulary(m_shell));
            vocabulary->inputField()->setText(QStringLiteral("Lovelace"));
            return vocabulary;
             },
                {}},
            {"picker", [this] { return suggestionView(false); }, {}},
            {"reply panel", [this] { return suggestionView(true); }, {}},
            {"sign-in success",
                [this] {
            return new SuccessView(*m_session, {QStringLiteral("Alt"), QStringLiteral("J")}, "Right Ctrl", {});
             },
                {}},
            {"sign-in question",
                [] { return new SignInConfirmDialog(QStringLiteral("someone@example.com"), [](bool) {}); }, {}},
            {"update available",
                [] {
            UpdateCheckResult result;
            result.outcome = UpdateCheckResult::Outcome::Available;
            result.version = QStringLiteral("9.1.0");
            result.downloadPage = QUrl(QStringLiteral("https://quillo.test/download"));
            return new UpdateResultWindow(result);
             },
                {}},
            {"accessibility question",
                [this]() -> QWidget* {
                    // The alert is shown rather than returned, so the factory picks the first
                    // top-level QMessageBox; none found gives null and the row fails.
                    AccessibilityPermissionAlert::show(*m_platform->accessibility);
                    for (QWidget* window : QApplication::topLevelWidgets()) {
                        if (qobject_cast<QMessageBox*>(window))
                            return window;
                    }
                    return nullptr;
                },
                {}},
            {"reminder", [] { return new ReminderView(QStringLiteral("⌥T"), QStringLiteral("⌥J"), "Right Ctrl"); }, {}},
            };
        // Each window gets two rows, one per key, named for example "picker, Enter".
        const QList<std::pair<const char*, int>> keys{{"Return", int(Qt::Key_Return)}, {"Enter", int(Qt::Key_Enter)}};
        QTest::addColumn<int>("key");
        for (const Window& window : windows)
            for (const auto& [keyName, key] : keys)
                QTest::addRow("%s, %s", window.name, keyName) << window.make << window.ready << key;
        // Each onboarding step gets two rows too; the factory captures step by value, so each row
        // builds its own page.
        for (int step = 0; step < onboardingStepCount; ++step)
            for (const auto& [keyName, key] : keys)
                QTest::addRow("onboarding page %d, %s", step, keyName)
                    << WindowFactory([this, step] { return onboardingAt(OnboardingStep(step)); }) << QString() << key;
    }

    // Each button of the window in turn, on a window built afresh: it has the keyboard, the key is
    // pressed where the user presses it, and that button and only it acts.
    void eachFocusedButton()
    {
        QFETCH(WindowFactory, make);
        QFETCH(QString, ready);
        QFETCH(int, key);
        // Keypad Enter carries KeypadModifier, as it arrives from the number pad; Return carries
        // none.
        const Qt::KeyboardModifiers modifiers = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;

        QPointer<QWidget> first = shown(make(), ready);
        QVERIFY(first);
        // The first build only counts buttons; startAfresh then discards it.
        const qsizetype count = reachableButtons(first).size();
        QVERIFY(count > 0);
        startAfresh();
        for (qsizetype i = 0; i < count; ++i) {
            QPointer<QWidget> window = shown(make(), ready);
            QVERIFY(window);
            const QList<QAbstractButton*> buttons = reachableButtons(window);
            // Every rebuild must offer the same number of buttons, or the indexing below would
            // point at a different button.
            QCOMPARE(buttons.size(), count);
            QAbstractButton* pressed = buttons[i];
            const QString name = describe(pressed);
            // Read before the press, since the button may be deleted once it acts.
            const bool copies = qobject_cast<CopyButton*>(pressed); // the button may be gone after
            m_acted.clear();
            // Connected only after the window is shown, so only actions after focus is set are
            // recorded.
            for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
                connect(button, &QAbstractButton::clicked, this, [this, name = describe(button)] { m_acted << name; });
            for (QShortcut* shortcut : window->findChildren<QShortcut*>())
                connect(shortcut, &QShortcut::activated, this,
                    [this] { m_acted << QStringLiteral("a key equivalent"); });
            pressed->setFocus(Qt::TabFocusReason);
            // A button that does not take focus fails here rather than at the key press.
            QCOMPARE(QApplication::focusWidget(), pressed);

            // The key goes to the window's QWindow as the platform would deliver it, so default
            // buttons and key equivalents get their chance too.
            QTest::keyClick(window->windowHandle(), Qt::Key(key), modifiers);
            QTRY_VERIFY2(!m_acted.isEmpty(), qPrintable(name + " did not act"));
            // After the first action, queued events run, so a second action caused by the same key
            // also reaches m_acted before the exact comparison.
            QCoreApplication::processEvents();
            QCOMPARE(m_acted, QStringList{name});
            // Only the copy button copies: the panel's Close leaves the user's clipboard alone.
            QCOMPARE(m_paster.copies.isEmpty(), !copies);
            // Each button gets a window built afresh, so one press never affects the next.
            startAfresh();
        }
    }
};

// QTEST_MAIN creates the QApplication and runs the test slots in declaration order.
QTEST_MAIN(TestButtonKeys)
#include "tst_buttonkeys.moc"
