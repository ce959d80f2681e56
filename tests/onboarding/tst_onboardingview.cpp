#include "OnboardingFixture.h"

#include "BackButton.h"
#include "FirefliesView.h"
#include "LanguagePickerStep.h"
#include "LogCapture.h"
#include "OnboardingButton.h"
#include "OnboardingView.h"
#include "PromptShortcutStep.h"
#include "ReferralSourceStep.h"
#include "RoundedShape.h"
#include "SettingsKeys.h"
#include "ViewKit.h"
#include "WelcomeStep.h"

#include <QLineEdit>
#include <QPushButton>
#include <QStyleHints>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// A window of the application that is not the onboarding, recording the keys it gets.
class OtherWindow : public QWidget {
public:
    OtherWindow() { setFocusPolicy(Qt::StrongFocus); }
    QList<int> keys;

protected:
    void keyPressEvent(QKeyEvent* event) override { keys << event->key(); }
};

// Counts the window manager moves the window asks for.
class MoveCountingView : public OnboardingView {
public:
    using OnboardingView::OnboardingView;
    int moves = 0;

protected:
    bool beginSystemMove() override
    {
        ++moves;
        return true;
    }
};

void sendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButtons held)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, held, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

} // namespace

class TestOnboardingView : public QObject {
    Q_OBJECT

    std::unique_ptr<OnboardingFixture> m_fixture;

    std::unique_ptr<OnboardingView> shown()
    {
        auto view = std::make_unique<OnboardingView>(m_fixture->services);
        view->show();
        view->activateWindow();
        if (!QTest::qWaitForWindowActive(view.get()))
            return nullptr;
        return view;
    }
    UserDefaults& defaults() { return *m_fixture->defaults; }
    std::optional<qlonglong> storedStep() { return defaults().intValue(SettingsKeys::lastOnboardingStep); }

private slots:
    void init() { m_fixture = std::make_unique<OnboardingFixture>(); }
    void cleanup() { m_fixture.reset(); }

    // Without a compositor the clear corners would show black: the window is cut to its rounded
    // shape, in device pixels, whose corners follow their arcs at a 1.5 scale too (a widget's mask
    // steps by a pixel and a half there).
    void cornersMaskedWithoutCompositor_data()
    {
        QTest::addColumn<bool>("compositing");
        QTest::newRow("no compositor") << false;
        QTest::newRow("compositor") << true;
    }

    void cornersMaskedWithoutCompositor()
    {
        QFETCH(bool, compositing);
        m_fixture->platform.fakeWindows().compositing = compositing;
        auto view = std::make_unique<OnboardingView>(m_fixture->services);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(view->mask().isEmpty());
        const QRegion shape = m_fixture->platform.fakeWindows().shapes.value(quint64(view->winId()));
        if (compositing) {
            QVERIFY(shape.isEmpty());
            return;
        }
        const qreal scale = view->devicePixelRatioF();
        const QRect pixels(QPoint(0, 0), (QSizeF(view->size()) * scale).toSize());
        QCOMPARE(shape.boundingRect(), pixels);
        QVERIFY(!shape.contains(QPoint(1, 1)));
        QVERIFY(!shape.contains(pixels.bottomRight() - QPoint(1, 1)));
        QVERIFY(shape.contains(pixels.center()));
        QVERIFY(shape.contains(QPoint(pixels.width() / 2, 1)));
        const QStringList strays = roundedCornerStrays(shape, pixels, ViewKit::windowCornerRadius * scale);
        QVERIFY2(strays.isEmpty(), qPrintable("rows off the arc: " + strays.join(", ")));
    }

    void startingStep_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("expected");
        QTest::newRow("absent") << QVariant() << 0;
        QTest::newRow("voice practice") << QVariant(5) << 5;
        QTest::newRow("last") << QVariant(8) << 8;
        QTest::newRow("one past the end") << QVariant(9) << 0;
        QTest::newRow("negative") << QVariant(-1) << 0;
        QTest::newRow("not a number") << QVariant(QStringLiteral("five")) << 0;
    }
    // The stored step is centred, earlier pages wait to the left, later ones to the right, and the
    // back control shows everywhere but on the welcome.
    void startingStep()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, expected);
        if (stored.isValid())
            defaults().setValue(SettingsKeys::lastOnboardingStep, stored);
        const auto view = shown();
        QVERIFY(view);
        QCOMPARE(int(view->currentStep()), expected);
        for (int i = 0; i < onboardingStepCount; ++i) {
            const int offset = i < expected ? -624 : i > expected ? 624 : 0;
            QCOMPARE(view->stepOffset(OnboardingStep(i)), offset);
            QCOMPARE(view->page(OnboardingStep(i))->isActive(), i == expected);
            QCOMPARE(view->page(OnboardingStep(i))->isVisible(), i == expected);
        }
        QCOMPARE(view->page(OnboardingStep(expected))->geometry(), QRect(40, 40, 440, 440));
        QCOMPARE(view->backButton()->isVisible(), expected != 0);
        QCOMPARE(view->size(), QSize(520, 520));
    }

    // Next and back store every move; back on the welcome does nothing and stores nothing.
    void nextAndBack()
    {
        const auto view = shown();
        QVERIFY(view);
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(view->currentStep(), OnboardingStep::step1);
        QVERIFY(!storedStep());

        QTest::keyClick(view.get(), Qt::Key_Right);
        QCOMPARE(view->currentStep(), OnboardingStep::permissions);
        QCOMPARE(storedStep(), 1);
        QTRY_VERIFY(!view->page(OnboardingStep::step1)->isVisible()); // slid out
        QVERIFY(view->backButton()->isVisible());

        view->backButton()->click();
        QCOMPARE(view->currentStep(), OnboardingStep::step1);
        QCOMPARE(storedStep(), 0);

        QTest::keyClick(view.get(), Qt::Key_Right);
        QTest::keyClick(view.get(), Qt::Key_Left);
        QCOMPARE(view->currentStep(), OnboardingStep::step1);
        QCOMPARE(storedStep(), 0);
        QVERIFY(m_fixture->analytics.calls.isEmpty()); // the arrows are not "Let's go!"
    }

    // "Let's go!" counts the start and moves on; the particles run only on the page in view.
    void letsGo()
    {
        const auto view = shown();
        QVERIFY(view);
        auto* welcome = qobject_cast<WelcomeStep*>(view->page(OnboardingStep::step1));
        QVERIFY(welcome);
        QVERIFY(welcome->particles()->isAnimating());
        QCOMPARE(QApplication::focusWidget(), welcome->startButton()); // Return starts at once
        QTest::keyClick(welcome->startButton(), Qt::Key_Return);
        QTRY_COMPARE(view->currentStep(), OnboardingStep::permissions);
        QCOMPARE(m_fixture->analytics.names(), QStringList{"Onboarding started"});
        QCOMPARE(storedStep(), 1);
        QTRY_VERIFY(!welcome->particles()->isAnimating());
    }

    // While a text field has the keyboard the arrows move its caret, never the pages; another window
    // of the application gets its arrows back once the onboarding has closed.
    void arrowsAndTextFields()
    {
        defaults().setInt(SettingsKeys::lastOnboardingStep, 8);
        auto view = shown();
        QVERIFY(view);
        auto* profile = qobject_cast<LanguagePickerStep*>(view->page(OnboardingStep::languagePicker));
        QLineEdit* field = profile->firstNameField();
        QCOMPARE(QApplication::focusWidget(), field);
        QTest::keyClicks(field, "Ada");
        QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Left);
        QCOMPARE(field->cursorPosition(), 1);
        QTest::keyClick(field, Qt::Key_Right);
        QCOMPARE(field->cursorPosition(), 2);
        QCOMPARE(view->currentStep(), OnboardingStep::languagePicker);

        profile->addButton()->setFocus();
        QTest::keyClick(profile->addButton(), Qt::Key_Left);
        QCOMPARE(view->currentStep(), OnboardingStep::referralSource);

        OtherWindow other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        other.setFocus();
        QTest::keyClick(&other, Qt::Key_Left); // the onboarding takes it while open
        QCOMPARE(view->currentStep(), OnboardingStep::step5);
        QVERIFY(other.keys.isEmpty());

        view->close();
        QTest::keyClick(&other, Qt::Key_Left);
        QTest::keyClick(&other, Qt::Key_Right);
        QCOMPARE(other.keys, (QList<int>{Qt::Key_Left, Qt::Key_Right}));
        QCOMPARE(view->currentStep(), OnboardingStep::step5);
    }

    // Completion, in order: the log line, both flags, the notification, step 0, the reminder, the
    // window closed. The profile is stored on the way.
    void completion()
    {
        defaults().setInt(SettingsKeys::lastOnboardingStep, 8);
        const auto view = shown();
        QVERIFY(view);
        auto* profile = qobject_cast<LanguagePickerStep*>(view->page(OnboardingStep::languagePicker));
        QTest::keyClicks(profile->firstNameField(), "Ada");
        QTest::keyClicks(profile->lastNameField(), "Lovelace");
        profile->addLanguage(QStringLiteral("German"));

        QStringList order;
        QObject observer;
        connect(view.get(), &OnboardingView::onboardingCompleted, &observer, [&] {
            order << "hasCompletedOnboarding";
            QCOMPARE(defaults().boolValue(SettingsKeys::hasCompletedOnboarding), true);
            QCOMPARE(defaults().boolValue(SettingsKeys::isFnKeyEnabled), true);
            QCOMPARE(storedStep(), 8);
        });
        LogCapture log;
        profile->continueButton()->click();

        QCOMPARE(order, QStringList{"hasCompletedOnboarding"});
        QCOMPARE(m_fixture->shell.reminders, 1);
        QCOMPARE(storedStep(), 0);
        QVERIFY(!view->isVisible());
        QCOMPARE(log.containing("Setting onboarding completed").size(), 1);
        QVERIFY(log.containing("Ada").isEmpty());
        QCOMPARE(defaults().stringValue(SettingsKeys::userFirstName), QString("Ada"));
        QCOMPARE(defaults().stringValue(SettingsKeys::userLastName), QString("Lovelace"));
        QCOMPARE(defaults().stringArray(SettingsKeys::userPreferredLanguages), (QStringList{"English", "German"}));
        QVERIFY(!defaults().contains(SettingsKeys::defaultLanguage));
    }

    // The reminder is asked for while the window is still open, after everything is stored.
    void reminderComesBeforeTheClose()
    {
        defaults().setInt(SettingsKeys::lastOnboardingStep, 8);
        bool openAtReminder = false;
        std::optional<qlonglong> stepAtReminder;
        OnboardingView* raw = nullptr;
        struct Shell final : ShellActions {
            std::function<void()> reminder;
            void rebuildMenu() override {}
            void showReminderPopover() override { reminder(); }
            void onboardingCompleted() override {}
            void promptEditorDidFinish() override {}
        } shell;
        shell.reminder = [&] {
            openAtReminder = raw->isVisible();
            stepAtReminder = storedStep();
        };
        m_fixture->services.shell = &shell;
        const auto view = shown();
        QVERIFY(view);
        raw = view.get();
        auto* profile = qobject_cast<LanguagePickerStep*>(view->page(OnboardingStep::languagePicker));
        profile->addButton()->setFocus();
        QTest::keyClick(profile->addButton(), Qt::Key_Right); // the arrow completes from the last page too
        QVERIFY(openAtReminder);
        QCOMPARE(stepAtReminder, 0);
        QVERIFY(!view->isVisible());
    }

    // Every page that slides in takes the keyboard itself or with one of its controls, never
    // leaving it on Back (Return would go back), also a page without a control to start on.
    void keyboardStartsOnTheArrivingPage()
    {
        defaults().setInt(SettingsKeys::lastOnboardingStep, 1);
        const auto view = shown();
        QVERIFY(view);
        for (int step = 2; step < onboardingStepCount; ++step) {
            view->moveToNextStep();
            QWidget* page = view->page(OnboardingStep(step));
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus == page || page->isAncestorOf(focus),
                qPrintable(QString("step %1: %2").arg(step).arg(focus ? focus->metaObject()->className() : "none")));
        }
    }

    // The prompt-shortcut page opens on its main action, as the others do: Return moves on and
    // records no shortcut over the one the user has.
    void returnMovesOnFromTheShortcutPage_data()
    {
        QTest::addColumn<bool>("slidIn");
        QTest::newRow("slid in") << true;
        QTest::newRow("opened on it") << false;
    }
    void returnMovesOnFromTheShortcutPage()
    {
        QFETCH(bool, slidIn);
        defaults().setInt(SettingsKeys::lastOnboardingStep, int(OnboardingStep::step2) - (slidIn ? 1 : 0));
        const auto view = shown();
        QVERIFY(view);
        if (slidIn)
            view->moveToNextStep();
        auto* page = qobject_cast<PromptShortcutStep*>(view->page(OnboardingStep::step2));
        QVERIFY(page);
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!page->isRecording());
        QTRY_COMPARE(view->currentStep(), OnboardingStep::step3);
    }

    // The referral question with the keyboard alone: Down and Up choose in the group, Tab goes on
    // to the "Other" field, what is typed lands there (a space never presses Back), and Tab and
    // Return send it.
    void referralByKeyboard()
    {
        defaults().setInt(SettingsKeys::lastOnboardingStep, int(OnboardingStep::referralSource));
        const auto view = shown();
        QVERIFY(view);
        auto* page = qobject_cast<ReferralSourceStep*>(view->page(OnboardingStep::referralSource));
        QWindow* window = view->windowHandle();
        QCOMPARE(QApplication::focusWidget(), page->answerButton("Newsletter"));
        QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(page->selectedSource(), QString("Google"));
        QCOMPARE(QApplication::focusWidget(), page->answerButton("Google"));
        QVERIFY(page->continueButton()->isEnabled());
        QTest::keyClick(window, Qt::Key_Up);
        QCOMPARE(page->selectedSource(), QString("Newsletter"));
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(window, Qt::Key_Down);
        QCOMPARE(page->selectedSource(), QString("Other"));
        QVERIFY(page->answerButton("Other")->isChecked());
        QVERIFY(page->otherField()->isVisible());
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page->otherField());
        for (const char c : QByteArray("A friend"))
            QTest::keyClick(window, c);
        QCOMPARE(page->otherField()->text(), QString("A friend"));
        QCOMPARE(view->currentStep(), OnboardingStep::referralSource);
        QTest::keyClick(window, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), page->continueButton());
        QTest::keyClick(window, Qt::Key_Return);
        QTRY_COMPARE(view->currentStep(), OnboardingStep::languagePicker);
        QCOMPARE(m_fixture->analytics.calls.last().properties, (QVariantMap{{"source", "A friend"}}));
    }

    // A click on the background only focuses the window: a move starts once a drag passed the
    // platform's drag distance, and a click never leaves a move behind it.
    void backgroundClickAndDrag_data()
    {
        QTest::addColumn<int>("dragBy");
        QTest::addColumn<bool>("releasedFirst");
        QTest::addColumn<int>("moves");
        const int distance = QApplication::styleHints()->startDragDistance();
        QTest::newRow("click") << 0 << false << 0;
        QTest::newRow("jitter below the drag distance") << distance - 1 << false << 0;
        QTest::newRow("drag") << distance + 2 << false << 1;
        QTest::newRow("pointer moved after the release") << distance + 2 << true << 0;
    }
    void backgroundClickAndDrag()
    {
        QFETCH(int, dragBy);
        QFETCH(bool, releasedFirst);
        QFETCH(int, moves);
        MoveCountingView view(m_fixture->services);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QPoint background(260, 20); // between the back and close controls
        QCOMPARE(view.childAt(background), nullptr);
        sendMouse(&view, QEvent::MouseButtonPress, background, Qt::LeftButton);
        if (releasedFirst)
            sendMouse(&view, QEvent::MouseButtonRelease, background, Qt::NoButton);
        const QPoint to = background + QPoint(dragBy, 0);
        sendMouse(&view, QEvent::MouseMove, to, releasedFirst ? Qt::NoButton : Qt::LeftButton);
        QCOMPARE(view.moves, moves);
    }

    // "Don't show again" closes the window and marks the onboarding done, and nothing else.
    void dontShowAgain()
    {
        defaults().setInt(SettingsKeys::lastOnboardingStep, 0);
        const auto view = shown();
        QVERIFY(view);
        QSignalSpy posted(view.get(), &OnboardingView::onboardingCompleted);
        qobject_cast<WelcomeStep*>(view->page(OnboardingStep::step1))->dontShowAgainButton()->click();
        QVERIFY(!view->isVisible());
        QCOMPARE(defaults().boolValue(SettingsKeys::hasCompletedOnboarding), true);
        QVERIFY(!defaults().contains(SettingsKeys::isFnKeyEnabled));
        QCOMPARE(storedStep(), 0);
        QCOMPARE(posted.count(), 0);
        QCOMPARE(m_fixture->shell.reminders, 0);
        QVERIFY(m_fixture->analytics.calls.isEmpty());
    }
};

QTEST_MAIN(TestOnboardingView)
#include "tst_onboardingview.moc"
