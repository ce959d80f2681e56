#include "TemporaryDefaults.h"

#include "AccessibilityPermissionAlert.h"
#include "Announcement.h"
#include "BackButton.h"
#include "DefaultWindows.h"
#include "FakeShellActions.h"
#include "FakePlatform.h"
#include "LanguagePickerStep.h"
#include "OnboardingView.h"
#include "ReferralSourceStep.h"
#include "SettingsKeys.h"
#include "OnboardingButton.h"
#include "PlainTextEditorView.h"
#include "ShortcutRecorder.h"
#include "ShortcutsView.h"
#include "SuggestionView.h"
#include "SignInConfirmDialog.h"
#include "AccountSession.h"
#include "UpdateResultWindow.h"
#include "VocabularyView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaEnum>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

// What a screen reader finds in each of Quillo's windows and panels: every control has a name,
// labels name their fields, every control that takes the keyboard shows it, and notices are
// notifications named by their text.
namespace {

using WindowFactory = std::function<QWidget*(FakePlatform&)>;

// The roles a screen reader lists as controls.
bool isControlRole(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::List:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// The window itself and every widget in it.
QList<QWidget*> widgetsOf(QWidget* window)
{
    QList<QWidget*> all{window};
    all += window->findChildren<QWidget*>();
    return all;
}

QString describe(QWidget* widget)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QString::fromLatin1(widget->metaObject()->className()), widget->objectName());
}

// The controls a screen reader would find without a name; hidden ones too (they appear later).
QStringList unnamedControls(QWidget* window)
{
    QStringList unnamed;
    for (QWidget* widget : widgetsOf(window)) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
        const bool focusable = (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy();
        if ((focusable || isControlRole(iface->role())) && iface->text(QAccessible::Name).trimmed().isEmpty())
            unnamed << describe(widget);
    }
    return unnamed;
}

// The shown controls that look the same with and without the keyboard focus. As after a Tab, so
// that styles which mark only keyboard focus do.
QStringList unmarkedFocus(QWidget* window)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("the window never became active")};
    window->setAttribute(Qt::WA_KeyboardFocusChange);
    QStringList unmarked;
    for (QWidget* widget : widgetsOf(window)) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisible()
            || !widget->isEnabled())
            continue;
        widget->clearFocus();
        QApplication::processEvents();
        const QImage without = widget->grab().toImage();
        widget->setFocus(Qt::TabFocusReason);
        QApplication::processEvents();
        if (!widget->hasFocus() || widget->grab().toImage() == without)
            unmarked << describe(widget);
    }
    return unmarked;
}

QString describe(QAccessibleInterface* iface)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role())),
            iface->text(QAccessible::Name));
}

void collectFocused(QAccessibleInterface* iface, QList<QAccessibleInterface*>& focused)
{
    const QAccessible::State state = iface->state();
    if (state.invisible)
        return;
    if (state.focused)
        focused << iface;
    for (int i = 0; i < iface->childCount(); ++i)
        if (QAccessibleInterface* child = iface->child(i))
            collectFocused(child, focused);
}

// With the keyboard on each shown control in turn (each page of a tab widget shown in turn): the
// objects that report focused other than that control and the part of it that has the keyboard
// (a list's current row, a tab bar's current tab).
QStringList strayFocus(QWidget* window)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("the window never became active")};
    QList<QTabWidget*> tabWidgets = window->findChildren<QTabWidget*>();
    QList<std::pair<QTabWidget*, int>> pages{{nullptr, -1}};
    for (QTabWidget* tabs : tabWidgets)
        for (int page = 0; page < tabs->count(); ++page)
            pages.append({tabs, page});
    QStringList stray;
    for (const auto& [tabs, page] : pages) {
        if (tabs)
            tabs->setCurrentIndex(page);
        for (QWidget* widget : widgetsOf(window)) {
            if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisible()
                || !widget->isEnabled())
                continue;
            widget->setFocus(Qt::TabFocusReason);
            QApplication::processEvents();
            if (!widget->hasFocus())
                continue;
            QAccessibleInterface* own = QAccessible::queryAccessibleInterface(widget);
            QList<QAccessibleInterface*> focused;
            collectFocused(QAccessible::queryAccessibleInterface(window), focused);
            for (QAccessibleInterface* iface : std::as_const(focused))
                if (iface != own && iface != own->focusChild())
                    stray << QStringLiteral("%1 beside %2").arg(describe(iface), describe(own));
        }
    }
    return stray;
}

SuggestionView::Options pickerOptions(UserDefaults& defaults)
{
    SuggestionView::Options hooks;
    hooks.defaults = &defaults;
    hooks.sourceAppName = QStringLiteral("Editor");
    hooks.makeEditor = [](QWidget* parent) -> TextEditorView* { return new PlainTextEditorView(parent); };
    return hooks;
}

} // namespace

class TestAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<TemporaryDefaults> m_defaults;
    std::unique_ptr<FakePlatform> m_platform;
    std::unique_ptr<AccountSession> m_session;
    FakeShellActions m_shell;

    std::unique_ptr<QWidget> shown(const WindowFactory& make)
    {
        std::unique_ptr<QWidget> window(make(*m_platform));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        return window;
    }

private slots:
    void initTestCase() { Announcement::installWindowRoles(); }

    void init()
    {
        m_session.reset();
        m_defaults = std::make_unique<TemporaryDefaults>();
        m_platform = std::make_unique<FakePlatform>();
        m_session = std::make_unique<AccountSession>(m_platform->secrets(), m_platform->fakeClock(), **m_defaults,
            QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("test-key"));
    }
    void cleanup()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("accessibilityNotice"))
                delete window;
    }

    void windows_data()
    {
        QTest::addColumn<WindowFactory>("make");
        QTest::newRow("settings") << WindowFactory(
            [this](FakePlatform& p) { return DefaultWindows(p, *m_session).createSettings(m_shell); });
        QTest::newRow("vocabulary") << WindowFactory(
            [this](FakePlatform& p) { return DefaultWindows(p, *m_session).createVocabulary(m_shell); });
        QTest::newRow("dashboard") << WindowFactory(
            [this](FakePlatform& p) { return DefaultWindows(p, *m_session).createDashboard(m_shell); });
        QTest::newRow("prompt editor") << WindowFactory(
            [this](FakePlatform& p) { return DefaultWindows(p, *m_session).createPromptEditor(m_shell); });
        QTest::newRow("onboarding") << WindowFactory(
            [this](FakePlatform& p) { return DefaultWindows(p, *m_session).createOnboarding(m_shell); });
        QTest::newRow("onboarding referral, other") << WindowFactory([this](FakePlatform& p) {
            (*m_defaults)->setInt(SettingsKeys::lastOnboardingStep, int(OnboardingStep::referralSource));
            auto* window = static_cast<OnboardingView*>(DefaultWindows(p, *m_session).createOnboarding(m_shell));
            window->findChild<ReferralSourceStep*>()->selectSource(QStringLiteral("Other"));
            return window;
        });
        QTest::newRow("onboarding profile, chooser") << WindowFactory([this](FakePlatform& p) {
            (*m_defaults)->setInt(SettingsKeys::lastOnboardingStep, int(OnboardingStep::languagePicker));
            auto* window = static_cast<OnboardingView*>(DefaultWindows(p, *m_session).createOnboarding(m_shell));
            window->findChild<LanguagePickerStep*>()->showChooser();
            return window;
        });
        QTest::newRow("picker") << WindowFactory([this](FakePlatform&) {
            auto* view = new SuggestionView(QString(), QStringLiteral("the text"), false, nullptr,
                pickerOptions(**m_defaults));
            view->resize(280, 230);
            return view;
        });
        QTest::newRow("reply mode, with its reply") << WindowFactory([this](FakePlatform&) {
            auto* view = new SuggestionView(QString(), QString(), true, nullptr, pickerOptions(**m_defaults));
            view->showGeneratedText(QStringLiteral("A reply."));
            return view;
        });
        QTest::newRow("onboarding controls") << WindowFactory([](FakePlatform&) {
            auto* page = new QWidget;
            auto* column = new QVBoxLayout(page);
            column->addWidget(new BackButton);
            column->addWidget(
                new OnboardingButton(QStringLiteral("Continue"), QStringLiteral("Next step"), Qt::darkBlue));
            return page;
        });
    }

    // The window is a frame or a dialog (never a filler), every control has a name, and each one
    // that takes the keyboard looks different while it has it.
    void windows()
    {
        QFETCH(WindowFactory, make);
        const auto window = shown(make);
        QVERIFY(window);
        QCOMPARE(QAccessible::queryAccessibleInterface(window.get())->role(),
            window->windowType() == Qt::Dialog ? QAccessible::Dialog : QAccessible::Window);
        const QStringList unnamed = unnamedControls(window.get());
        QVERIFY2(unnamed.isEmpty(), qPrintable("no accessible name: " + unnamed.join(", ")));
        const QStringList unmarked = unmarkedFocus(window.get());
        QVERIFY2(unmarked.isEmpty(), qPrintable("focus not shown: " + unmarked.join(", ")));
    }

    // Only the control that has the keyboard reports the focus (with its current tab or row): no
    // tab of a page not shown, no row of a list the keyboard left, no container around a field.
    void focusIsReportedWhereTheKeyboardIs_data() { windows_data(); }

    void focusIsReportedWhereTheKeyboardIs()
    {
        QFETCH(WindowFactory, make);
        const auto window = shown(make);
        QVERIFY(window);
        const QStringList stray = strayFocus(window.get());
        QVERIFY2(stray.isEmpty(), qPrintable("also focused: " + stray.join(", ")));
    }

    // A tab and a row are read from their widget as it is now: a row removed leaves no stale
    // entry, the rows after it move up, and a tab's press shows its page.
    void tabsAndRowsFollowTheirWidgets()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* list = new QListWidget;
        list->addItems({"first", "second", "third"});
        auto* tabs = new QTabWidget;
        tabs->addTab(new QWidget, QStringLiteral("&General"));
        tabs->addTab(new QWidget, QStringLiteral("Keys && more"));
        layout->addWidget(list);
        layout->addWidget(tabs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface* rows = QAccessible::queryAccessibleInterface(list);
        QCOMPARE(rows->childCount(), 3);
        QAccessibleInterface* first = rows->child(0);
        QAccessibleInterface* second = rows->child(1);
        QCOMPARE(second->text(QAccessible::Name), QString("second"));
        const QAccessible::Id firstId = QAccessible::uniqueId(first);
        delete list->takeItem(0);
        QCOMPARE(rows->childCount(), 2);
        QCOMPARE(rows->child(0), second);
        QCOMPARE(rows->indexOfChild(second), 0);
        QCOMPARE(rows->child(1)->text(QAccessible::Name), QString("third"));
        QVERIFY(!QAccessible::accessibleInterface(firstId)); // dropped, not left to read as a row

        QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs->tabBar());
        QCOMPARE(bar->child(0)->text(QAccessible::Name), QString("General"));
        QCOMPARE(bar->child(1)->text(QAccessible::Name), QString("Keys & more"));
        QCOMPARE(bar->indexOfChild(bar->child(1)), 1);
        bar->child(1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(tabs->currentIndex(), 1);
        QVERIFY(bar->child(1)->state().selected && !bar->child(0)->state().selected);
    }

    // The shell's small windows are dialogs, with every control named.
    void dialogs_data()
    {
        QTest::addColumn<WindowFactory>("make");
        QTest::newRow("update check") << WindowFactory([](FakePlatform&) {
            UpdateCheckResult result;
            result.outcome = UpdateCheckResult::Outcome::Available;
            result.version = QStringLiteral("9.1.0");
            return new UpdateResultWindow(result);
        });
        QTest::newRow("sign-in confirmation") << WindowFactory(
            [](FakePlatform&) { return new SignInConfirmDialog(QStringLiteral("someone@example.com"), [](bool) {}); });
    }

    void dialogs()
    {
        QFETCH(WindowFactory, make);
        const auto window = shown(make);
        QVERIFY(window);
        QCOMPARE(QAccessible::queryAccessibleInterface(window.get())->role(), QAccessible::Dialog);
        QCOMPARE(unnamedControls(window.get()), QStringList());
    }

    // A label tied to its field gives the field its name.
    void labelsNameTheirFields()
    {
        ShortcutsView keys(*m_platform->shortcuts, **m_defaults);
        QCOMPARE(QAccessible::queryAccessibleInterface(keys.fixRecorder())->text(QAccessible::Name),
            QString("Fix current line"));
        QCOMPARE(QAccessible::queryAccessibleInterface(keys.promptPickerRecorder())->text(QAccessible::Name),
            QString("Open prompt picker"));
        QCOMPARE(QAccessible::queryAccessibleInterface(keys.fixRecorder())->role(), QAccessible::Button);

        VocabularyView vocabulary;
        QLineEdit* field = vocabulary.findChild<QLineEdit*>();
        QVERIFY(field);
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), QString("Add a new word"));
    }

    // A refused key is heard: the focused recorder's description says why, as the hint shows it.
    void refusedShortcutIsHeard()
    {
        ShortcutsView keys(*m_platform->shortcuts, **m_defaults);
        keys.show();
        QVERIFY(QTest::qWaitForWindowExposed(&keys));
        ShortcutRecorder* recorder = keys.fixRecorder();
        recorder->startRecording();
        QTest::keyClick(recorder, Qt::Key_A, Qt::ShiftModifier);
        QVERIFY(recorder->isHintVisible());
        const QString description = QAccessible::queryAccessibleInterface(recorder)->text(QAccessible::Description);
        QVERIFY2(description.contains(recorder->hintText()), qPrintable(description));
        const QString hint = recorder->hintText();
        recorder->cancelRecording();
        recorder->startRecording(); // a new try hides the hint, and the description follows
        QVERIFY(!QAccessible::queryAccessibleInterface(recorder)->text(QAccessible::Description).contains(hint));
        recorder->cancelRecording();
    }

    // A notice is a notification whose name is its text. (That the change of name reaches the
    // accessibility bus, and so screen readers, is for the end-to-end tests: offscreen, Qt sends
    // no accessibility events at all.)
    void noticesAreNotifications()
    {
        NoticeLabel notice(QStringLiteral("The line is empty: there is nothing to fix."));
        notice.show();
        QVERIFY(QTest::qWaitForWindowExposed(&notice));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&notice);
        QCOMPARE(iface->role(), QAccessible::Notification);
        QCOMPARE(iface->text(QAccessible::Name), notice.text());

        AccessibilityPermissionAlert::offerOnce(*m_platform->accessibility);
        QWidget* offer = nullptr;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == QLatin1String("accessibilityNotice"))
                offer = window;
        QVERIFY(offer);
        QVERIFY(QTest::qWaitForWindowExposed(offer));
        QCOMPARE(unnamedControls(offer), QStringList());
        QCOMPARE(unmarkedFocus(offer), QStringList());
        QCOMPARE(QAccessible::queryAccessibleInterface(offer)->role(), QAccessible::Notification);
        QVERIFY(QAccessible::queryAccessibleInterface(offer)
                    ->text(QAccessible::Name)
                    .startsWith("Desktop accessibility is off. Quillo read this selection"));
    }

    // A message reads as its own text, however it came: shown with its window, shown later,
    // changed while shown, and shown again after it was hidden.
    void noticesReadTheirMessage()
    {
        UpdateCheckResult result;
        result.outcome = UpdateCheckResult::Outcome::Failed;
        result.reason = QStringLiteral("The update server did not answer in time.");
        UpdateResultWindow update(result);
        update.show();
        QVERIFY(QTest::qWaitForWindowExposed(&update));
        QAccessibleInterface* message = QAccessible::queryAccessibleInterface(update.messageLabel());
        QCOMPARE(message->role(), QAccessible::Notification);
        QCOMPARE(message->text(QAccessible::Name), UpdateResultWindow::message(result));

        QWidget page;
        auto* notice = new NoticeLabel(QString(), &page);
        notice->hide();
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(notice);
        QCOMPARE(iface->role(), QAccessible::Notification);
        for (const QString& text : {QStringLiteral("No microphone was found."), QStringLiteral("The fix failed."),
                 QString(), QStringLiteral("The fix failed.")}) {
            notice->setMessage(text);
            QCOMPARE(notice->isVisible(), !text.isEmpty());
            if (!text.isEmpty())
                QCOMPARE(iface->text(QAccessible::Name), text);
        }
    }

    // An open menu without a parent window (the tray menu) is one of the application's windows;
    // a submenu stays under its menu, and a closed menu is gone.
    void openMenuIsAnApplicationWindow()
    {
        QMenu menu;
        menu.addAction(QStringLiteral("Setting…"));
        QMenu* languages = menu.addMenu(QStringLiteral("Languages"));
        languages->addAction(QStringLiteral("English"));
        menu.addAction(QStringLiteral("Quit"));
        QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
        const auto children = [app] {
            QList<QObject*> objects;
            for (int i = 0; i < app->childCount(); ++i)
                objects << app->child(i)->object();
            return objects;
        };
        QVERIFY(!children().contains(&menu));

        menu.popup(QPoint(20, 20));
        QTRY_VERIFY(menu.isVisible());
        QVERIFY(children().contains(&menu));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&menu);
        QCOMPARE(iface->parent()->object(), qApp);
        QCOMPARE(app->child(app->indexOfChild(iface))->object(), &menu);
        QStringList items;
        for (int i = 0; i < iface->childCount(); ++i)
            items << iface->child(i)->text(QAccessible::Name);
        QCOMPARE(items, (QStringList{"Setting…", "Languages", "Quit"}));

        languages->popup(QPoint(60, 40));
        QTRY_VERIFY(languages->isVisible());
        QVERIFY(!children().contains(languages));
        languages->hide();
        menu.hide();
        QVERIFY(!children().contains(&menu));
    }

    // A hidden window (the reminder, kept for its next showing) is no window of the application's
    // until it shows again.
    void hiddenWindowLeavesTheApplication()
    {
        QWidget reminder(nullptr, Qt::Tool | Qt::FramelessWindowHint);
        reminder.setAccessibleName(QStringLiteral("Quillo reminder"));
        QAccessibleInterface* app = QAccessible::queryAccessibleInterface(qApp);
        const auto names = [app] {
            QStringList found;
            for (int i = 0; i < app->childCount(); ++i)
                found << app->child(i)->text(QAccessible::Name);
            return found;
        };
        reminder.show();
        QVERIFY(QTest::qWaitForWindowExposed(&reminder));
        QVERIFY(names().contains("Quillo reminder"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&reminder);
        QCOMPARE(app->child(app->indexOfChild(iface))->object(), &reminder);
        reminder.hide();
        QVERIFY(!names().contains("Quillo reminder"));
        QCOMPARE(app->indexOfChild(iface), -1);
        reminder.show();
        QVERIFY(names().contains("Quillo reminder"));
    }

    // The referral answers are a group of radio buttons: exactly one is chosen.
    void referralAnswersAreRadioButtons()
    {
        (*m_defaults)->setInt(SettingsKeys::lastOnboardingStep, int(OnboardingStep::referralSource));
        std::unique_ptr<QWidget> window(DefaultWindows(*m_platform, *m_session).createOnboarding(m_shell));
        auto* step = window->findChild<ReferralSourceStep*>();
        QVERIFY(step);
        step->selectSource(QStringLiteral("Reddit"));
        step->selectSource(QStringLiteral("Google"));
        QAccessibleInterface* group = nullptr;
        for (const QString& source : ReferralSourceStep::sources()) {
            QAccessibleInterface* answer = QAccessible::queryAccessibleInterface(step->answerButton(source));
            QCOMPARE(answer->role(), QAccessible::RadioButton);
            QCOMPARE(answer->text(QAccessible::Name), source);
            QCOMPARE(bool(answer->state().checked), source == QLatin1String("Google"));
            group = answer->parent();
        }
        QCOMPARE(group->role(), QAccessible::Grouping);
        QCOMPARE(group->text(QAccessible::Name), QString("How did you hear about us?"));
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
