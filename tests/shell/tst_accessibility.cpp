#include "Contrast.h"
#include "TemporaryDefaults.h"

#include "AccessibilityPermissionAlert.h"
#include "Announcement.h"
#include "BackButton.h"
#include "DefaultWindows.h"
#include "FocusRings.h"
#include "FakeShellActions.h"
#include "FakePlatform.h"
#include "LanguagePickerStep.h"
#include "OnboardingView.h"
#include "ReferralSourceStep.h"
#include "SettingsKeys.h"
#include "OnboardingButton.h"
#include "PlainTextEditorView.h"
#include "PromptsManagementView.h"
#include "ShortcutRecorder.h"
#include "ShortcutsView.h"
#include "Timings.h"
#include "SuggestionView.h"
#include "SymbolIcons.h"
#include "SignInConfirmDialog.h"
#include "AccountSession.h"
#include "UpdateResultWindow.h"
#include "VocabularyManager.h"
#include "VocabularyView.h"
#include "ViewKit.h"
#include "ReminderView.h"
#include "SettingsView.h"
#include "ShortcutRegistry.h"
#include "ShortcutsController.h"
#include "OnboardingStep.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QToolButton>
#include <QRadioButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMetaEnum>
#include <QRegularExpression>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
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

// describe(), with the name a screen reader reads: for a control a check found wanting.
QString describeNamed(QWidget* widget)
{
    return describe(widget) + QStringLiteral(" \"")
        + QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name) + QLatin1Char('"');
}

// The window that says a newer version is out.
QWidget* updateAvailableWindow()
{
    UpdateCheckResult result;
    result.outcome = UpdateCheckResult::Outcome::Available;
    result.version = QStringLiteral("9.1.0");
    return new UpdateResultWindow(result);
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

// What the window shows around `control`, as on screen: a ring may lie just outside it, and the
// control may be drawn through its row's effect.
QImage looksOf(QWidget* window, QWidget* control)
{
    const QRect area = QRect(control->mapTo(window, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3);
    return window->grab(area & window->rect()).toImage();
}

// Whether a change from `before` to `after` is seen: at least `pixels` pixels changed with a
// contrast of 3:1 or more between their two colours (a faint line or a shade is not seen).
bool seenChange(const QImage& before, const QImage& after, int pixels)
{
    return pixelsChangedAtThreeToOne(before, after).value_or(pixels) >= pixels;
}

// Whether `control` is seen to have the keyboard, against how it looked `without` it: a quarter
// of a one-pixel ring around it, at least, changed at 3:1.
bool focusSeen(QWidget* window, QWidget* control, const QImage& without)
{
    return seenChange(without, looksOf(window, control), (control->width() + control->height()) / 2);
}

// The shown controls not seen to have the keyboard focus when they get it as a window that opens
// gives it: no key pressed yet.
QStringList unmarkedFocus(QWidget* window)
{
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return {QStringLiteral("the window never became active")};
    QStringList unmarked;
    for (QWidget* widget : widgetsOf(window)) {
        if (!(widget->focusPolicy() & Qt::TabFocus) || widget->focusProxy() || !widget->isVisible()
            || !widget->isEnabled())
            continue;
        widget->clearFocus();
        QApplication::processEvents();
        const QImage without = looksOf(window, widget);
        widget->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        if (!widget->hasFocus() || !focusSeen(window, widget, without))
            unmarked << describe(widget);
    }
    return unmarked;
}

// The widget that takes the keyboard for `widget`: itself, or where its focus proxies lead.
QWidget* keyboardTaker(QWidget* widget)
{
    while (widget->focusProxy())
        widget = widget->focusProxy();
    return widget;
}

// The controls shown in the window that a user works: what a screen reader lists as a control.
QList<QWidget*> shownControls(QWidget* window)
{
    QList<QWidget*> controls;
    for (QWidget* widget : widgetsOf(window)) {
        if (widget != window && widget->isVisible() && widget->isEnabled()
            && isControlRole(QAccessible::queryAccessibleInterface(widget)->role()))
            controls << widget;
    }
    return controls;
}

// One round of the window with the Tab key, pressed where the user presses it: the widgets that
// got the keyboard, in order, ending where the next Tab would start again. `stuck` names a widget
// that kept the keyboard on Tab.
QList<QWidget*> tabRound(QWidget* window, QString& stuck)
{
    QList<QWidget*> stops;
    for (int press = 0; press < 200; ++press) {
        QWidget* before = QApplication::focusWidget();
        QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        if (now && now == before && (stops.isEmpty() || stops == QList<QWidget*>{now}))
            return {now}; // the window's one stop
        if (!now || now == before) {
            stuck = now ? describe(now) : QStringLiteral("nothing (the keyboard left the window)");
            return stops;
        }
        if (const qsizetype seen = stops.indexOf(now); seen >= 0)
            return stops.mid(seen); // where the focus started need not be a stop of the round
        stops << now;
    }
    stuck = QStringLiteral("no end to the round");
    return stops;
}

// A text as it reads on screen, one entry per word or glyph, in lower case: a mnemonic's "&",
// the spaces and the punctuation around each word (a label's ":", brackets) do not count.
QStringList shownTokens(QString text)
{
    text.replace(QStringLiteral("&&"), QStringLiteral("\x01"))
        .remove(QLatin1Char('&'))
        .replace(QChar(1), QLatin1Char('&'));
    QStringList tokens;
    for (QString token : text.toLower().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        while (!token.isEmpty() && token.front().isPunct())
            token.remove(0, 1);
        while (!token.isEmpty() && token.back().isPunct())
            token.chop(1);
        if (!token.isEmpty())
            tokens << token;
    }
    return tokens;
}

bool containsTokens(const QStringList& name, const QStringList& label)
{
    for (qsizetype at = 0; at + label.size() <= name.size(); ++at) {
        if (name.mid(at, label.size()) == label)
            return true;
    }
    return false;
}

// The shown labels a screen reader's name does not contain, glyphs and all: a button's text, the
// text of a label tied to a field, or the placeholder of a field no label names, missing from the
// name of the control that takes the keyboard for it.
QStringList labelsMissingFromNames(QWidget* window)
{
    QStringList missing;
    const auto check = [&missing](QWidget* control, const QString& label) {
        if (std::none_of(label.begin(), label.end(), [](QChar c) { return c.isLetterOrNumber(); }))
            return; // a glyph only, such as "×": nothing to say
        const QString name = QAccessible::queryAccessibleInterface(keyboardTaker(control))->text(QAccessible::Name);
        if (!containsTokens(shownTokens(name), shownTokens(label)))
            missing << QStringLiteral("\"%1\" named \"%2\"").arg(label, name);
    };
    QList<QWidget*> labelled;
    for (QWidget* widget : widgetsOf(window)) {
        if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            labelled << label->buddy();
    }
    for (QWidget* widget : widgetsOf(window)) {
        if (!widget->isVisible())
            continue;
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            check(button, button->text());
        else if (auto* label = qobject_cast<QLabel*>(widget); label && label->buddy())
            check(label->buddy(), label->text());
        else if (auto* field = qobject_cast<QLineEdit*>(widget);
                 field && field->text().isEmpty() && !labelled.contains(field))
            check(field, field->placeholderText());
    }
    return missing;
}

// The names that two shown controls of the window share: a screen reader's user cannot tell them
// apart.
QStringList sharedNames(QWidget* window)
{
    QStringList names, shared;
    for (QWidget* control : shownControls(window)) {
        const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        if (names.contains(name) && !shared.contains(name))
            shared << name;
        names << name;
    }
    return shared;
}

// The names that two shown objects of the window share, the window's own among them: a reader
// that names the window, the panel and the control around the focus says one thing twice, and
// its user cannot tell them apart. Labels are left out: their text is what they show.
QStringList namesAlikeInTheWindow(QWidget* window)
{
    QStringList names, alike;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        const QString name = node->text(QAccessible::Name).trimmed();
        if (!name.isEmpty() && node->role() != QAccessible::StaticText) {
            if (names.contains(name) && !alike.contains(name))
                alike << name;
            names << name;
        }
        for (int i = 0; i < node->childCount(); ++i)
            if (QAccessibleInterface* child = node->child(i); child && !child->state().invisible)
                walk(child);
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return alike;
}

// The names of shown controls that read out an icon's stored symbol name ("character.cursor.ibeam")
// in place of what it shows.
QStringList symbolNamesRead(QWidget* window)
{
    QStringList read;
    for (QWidget* control : shownControls(window)) {
        const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        const QStringList symbols = SymbolIcons::names();
        if (std::any_of(symbols.begin(), symbols.end(), [&](const QString& symbol) { return name.contains(symbol); }))
            read << name;
    }
    return read;
}

QString describe(QAccessibleInterface* iface)
{
    return QStringLiteral("%1 \"%2\"")
        .arg(QLatin1String(QMetaEnum::fromType<QAccessible::Role>().valueToKey(iface->role())),
            iface->text(QAccessible::Name));
}

// The shown controls named as a window or group they are in (a list in a panel of its name, a
// tab in a bar read as that tab): a screen reader reads the name twice, and it tells neither apart.
QStringList namedLikeWhatHoldsThem(QAccessibleInterface* holder, const QStringList& around = {})
{
    QStringList alike;
    const QString holderName = holder->text(QAccessible::Name);
    const QStringList inside = holderName.isEmpty() ? around : around + QStringList{holderName};
    for (int i = 0; i < holder->childCount(); ++i) {
        QAccessibleInterface* child = holder->child(i);
        if (!child || child->state().invisible)
            continue;
        const QString name = child->text(QAccessible::Name);
        if (isControlRole(child->role()) && !name.isEmpty() && inside.contains(name))
            alike << describe(child);
        alike += namedLikeWhatHoldsThem(child, inside);
    }
    return alike;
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
// objects that report focused other than the one where the keyboard is: that control, or the part
// of it that has the keyboard (a list's current row, a tab bar's current tab) in its place.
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
            QAccessibleInterface* keyboard = own->focusChild() ? own->focusChild() : own;
            QList<QAccessibleInterface*> focused;
            collectFocused(QAccessible::queryAccessibleInterface(window), focused);
            for (QAccessibleInterface* iface : std::as_const(focused))
                if (iface != keyboard)
                    stray << QStringLiteral("%1 beside %2").arg(describe(iface), describe(keyboard));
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
    FocusRings m_focusRings; // as the shell installs it

    std::unique_ptr<QWidget> shown(const WindowFactory& make)
    {
        std::unique_ptr<QWidget> window(make(*m_platform));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        // The focus moves a window makes once it shows (the picker's field taking the keyboard)
        // are posted at once in these timings: done here, before the test moves the focus itself.
        QApplication::processEvents();
        return window;
    }

private slots:
    void initTestCase()
    {
        Announcement::installWindowRoles();
        // A caret that never blinks: a field looks the same whenever it is grabbed.
        QApplication::setCursorFlashTime(0);
        Timings timings;
        timings.fieldFocusDelayMs = 0;
        timings.pickerFocusRepeatMs = 0;
        Timings::setCurrent(timings);
    }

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

    // Every window and panel, as the keyboard meets it: also with the rows, recorded shortcuts
    // and dialogs that only show once there is something in them.
    void reach_data()
    {
        windows_data();
        QTest::newRow("vocabulary with words") << WindowFactory([this](FakePlatform& p) {
            VocabularyManager(**m_defaults).addWord(QStringLiteral("Lovelace"));
            return DefaultWindows(p, *m_session).createVocabulary(m_shell);
        });
        QTest::newRow("settings, voice shortcut recorded") << WindowFactory([this](FakePlatform& p) {
            p.shortcuts->setShortcut(ShortcutName::holdToTranscribe, Shortcut(Qt::Key_T, ShortcutModifier::Option));
            return DefaultWindows(p, *m_session).createSettings(m_shell);
        });
        QTest::newRow("settings, Keys tab, shortcuts recorded") << WindowFactory([this](FakePlatform& p) {
            p.shortcuts->setShortcut(ShortcutName::fix, Shortcut(Qt::Key_S, ShortcutModifier::Option));
            p.shortcuts->setShortcut(ShortcutName::popupFixer, Shortcut(Qt::Key_J, ShortcutModifier::Option));
            auto* settings = static_cast<SettingsView*>(DefaultWindows(p, *m_session).createSettings(m_shell));
            settings->showTab(SettingsView::Tab::Keys);
            return settings;
        });
        QTest::newRow("settings, Keys tab, nothing recorded") << WindowFactory([this](FakePlatform& p) {
            auto* settings = static_cast<SettingsView*>(DefaultWindows(p, *m_session).createSettings(m_shell));
            settings->showTab(SettingsView::Tab::Keys);
            return settings;
        });
        QTest::newRow("prompt editor, a new prompt") << WindowFactory([this](FakePlatform& p) {
            auto* editor = static_cast<PromptsManagementView*>(
                DefaultWindows(p, *m_session).createPromptEditor(m_shell));
            editor->addNewPrompt();
            return editor;
        });
        QTest::newRow("reminder") << WindowFactory(
            [](FakePlatform&) { return new ReminderView(QStringLiteral("⌥T"), QStringLiteral("⌥J"), "Right Ctrl"); });
        QTest::newRow("update available") << WindowFactory([](FakePlatform&) { return updateAvailableWindow(); });
        QTest::newRow("sign-in question") << WindowFactory(
            [](FakePlatform&) { return new SignInConfirmDialog(QStringLiteral("someone@example.com"), [](bool) {}); });
        for (int step = 1; step < onboardingStepCount; ++step)
            QTest::addRow("onboarding page %d", step) << WindowFactory([this, step](FakePlatform& p) {
                (*m_defaults)->setInt(SettingsKeys::lastOnboardingStep, step);
                return DefaultWindows(p, *m_session).createOnboarding(m_shell);
            });
    }

    // Tab, pressed where the user presses it, reaches every shown control (or the control that
    // takes the keyboard for it), and goes on from each: none keeps the keyboard.
    void tabReachesEveryControl_data() { reach_data(); }
    void tabReachesEveryControl()
    {
        QFETCH(WindowFactory, make);
        const auto window = shown(make);
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QString stuck;
        const QList<QWidget*> stops = tabRound(window.get(), stuck);
        QVERIFY2(stuck.isEmpty(), qPrintable("Tab stays in " + stuck));
        // Tab reaches a group of radio buttons at its checked one; the arrows choose in the group.
        const auto reached = [&stops](QWidget* control) {
            auto* radio = qobject_cast<QRadioButton*>(control);
            if (radio && radio->group()) {
                const QList<QAbstractButton*> group = radio->group()->buttons();
                return std::any_of(group.begin(), group.end(),
                    [&stops](QAbstractButton* b) { return stops.contains(b); });
            }
            return stops.contains(keyboardTaker(control));
        };
        QStringList unreached;
        for (QWidget* control : shownControls(window.get())) {
            if (!reached(control))
                unreached << describeNamed(control);
        }
        QVERIFY2(unreached.isEmpty(), qPrintable("not reached with Tab: " + unreached.join(", ")));
    }

    // Each stop of the Tab round is seen to have the keyboard: its pixels with it and just after
    // Tab took it on differ at a contrast one sees, over a good part of its outline.
    void focusShowsOnEachTabStop_data() { reach_data(); }
    void focusShowsOnEachTabStop()
    {
        QFETCH(WindowFactory, make);
        const auto window = shown(make);
        QVERIFY(window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QString stuck;
        const QList<QWidget*> stops = tabRound(window.get(), stuck);
        QVERIFY2(stuck.isEmpty(), qPrintable("Tab stays in " + stuck));
        QStringList unmarked;
        for (QWidget* stop : stops) {
            QCOMPARE(QApplication::focusWidget(), stop);
            const QImage with = looksOf(window.get(), stop);
            if (stops.size() == 1)
                stop->clearFocus(); // where Tab has nowhere else to go
            else
                QTest::keyClick(window->windowHandle(), Qt::Key_Tab);
            if (!focusSeen(window.get(), stop, with))
                unmarked << describeNamed(stop);
        }
        QVERIFY2(unmarked.isEmpty(), qPrintable("focus not shown: " + unmarked.join(", ")));
    }

    // Every kind of control shows the application's focus at 3:1 the moment it gets the keyboard
    // without a key pressed (as when a window opens), on a light window and on a dark panel alike.
    void focusStandsOutOnEveryControl_data()
    {
        using Make = std::function<QWidget*()>;
        QTest::addColumn<bool>("dark");
        QTest::addColumn<Make>("make");
        const QList<std::pair<const char*, Make>> controls{
            {"push button", [] { return new QPushButton(QStringLiteral("Later")); }},
            {"blue push button",
                [] {
            auto* save = new QPushButton(QStringLiteral("Save"));
            save->setStyleSheet(QStringLiteral("QPushButton { color: white; background: #0a84ff; border: 2px"
                                               " solid transparent; border-radius: 8px; padding: 8px 12px; }"));
            return save;
             }},
            {"default push button",
                [] {
            auto* button = new QPushButton(QStringLiteral("Open Download Page"));
            button->setDefault(true);
            return button;
             }},
            {"tool button",
                [] {
            auto* button = new QToolButton;
            button->setText(QStringLiteral("×"));
            button->setAutoRaise(true);
            return button;
             }},
            {"line edit", [] { return new QLineEdit(QStringLiteral("Lovelace")); }},
            {"list",
                [] {
            auto* list = new QListWidget;
            list->addItems({QStringLiteral("one"), QStringLiteral("two")});
            return list;
             }},
            {"check box", [] { return new QCheckBox(QStringLiteral("Launch at login")); }},
            {"radio button", [] { return new QRadioButton(QStringLiteral("Google")); }},
            {"tabs",
                [] {
            auto* tabs = new QTabBar;
            tabs->addTab(QStringLiteral("General"));
            tabs->addTab(QStringLiteral("Keys"));
            return tabs;
             }},
            {"combo box",
                [] {
            auto* box = new QComboBox;
            box->addItems({QStringLiteral("English"), QStringLiteral("Deutsch")});
            return box;
             }},
            {"shortcut recorder", [] { return new ShortcutRecorder; }},
            };
        for (const bool dark : {false, true})
            for (const auto& [name, make] : controls)
                QTest::addRow("%s, %s", name, dark ? "dark panel" : "light window") << dark << make;
    }

    void focusStandsOutOnEveryControl()
    {
        QFETCH(bool, dark);
        QFETCH(std::function<QWidget*()>, make);
        QWidget window;
        if (dark) {
            QPalette palette = window.palette();
            for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
                palette.setColor(role, ViewKit::hudFill().toRgb());
            for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
                palette.setColor(role, Qt::white);
            window.setPalette(palette);
            window.setAutoFillBackground(true);
        }
        auto* column = new QVBoxLayout(&window);
        QWidget* control = make();
        auto* other = new QPushButton(QStringLiteral("Other"));
        column->addWidget(control);
        column->addWidget(other);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        const QImage without = looksOf(&window, control);
        control->setFocus(Qt::OtherFocusReason);
        QApplication::processEvents();
        QVERIFY(control->hasFocus());
        QVERIFY(!window.testAttribute(Qt::WA_KeyboardFocusChange));
        QVERIFY(focusSeen(&window, control, without));
    }

    // Speech-control users say what they see: the name of each control contains its visible
    // label (a button's text, a tied label's text, a lone field's placeholder) as it reads. A
    // screen reader's user tells the controls of a window apart by their names: no two share one,
    // nor a control or panel the window's, and none is an icon's internal symbol name.
    void namesContainVisibleLabels_data() { reach_data(); }
    void namesContainVisibleLabels()
    {
        QFETCH(WindowFactory, make);
        const auto window = shown(make);
        QVERIFY(window);
        const QStringList missing = labelsMissingFromNames(window.get());
        QVERIFY2(missing.isEmpty(), qPrintable("label not in the name: " + missing.join(", ")));
        const QStringList shared = sharedNames(window.get());
        QVERIFY2(shared.isEmpty(), qPrintable("named alike: " + shared.join(", ")));
        const QStringList alikeInWindow = namesAlikeInTheWindow(window.get());
        QVERIFY2(alikeInWindow.isEmpty(), qPrintable("named alike in the window: " + alikeInWindow.join(", ")));
        const QStringList alike = namedLikeWhatHoldsThem(QAccessible::queryAccessibleInterface(window.get()));
        QVERIFY2(alike.isEmpty(), qPrintable("named as what holds them: " + alike.join(", ")));
        const QStringList symbols = symbolNamesRead(window.get());
        QVERIFY2(symbols.isEmpty(), qPrintable("named by a symbol: " + symbols.join(", ")));
    }

    // Only one object reports the focus, where the keyboard is: the control, or its current tab or
    // row in its place; no tab of a page not shown, no row of a list the keyboard left, no
    // container around a field.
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

    // A screen reader counts a control's children, then asks for each in calls of their own: one
    // asked for after it went (the scroll bar of a page that slid out of view and hid) is none,
    // never a read past the end of the list.
    void childGoneSinceTheCountIsNone()
    {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea;
        auto* content = new QWidget;
        content->setMinimumHeight(2000);
        scroll->setWidget(content);
        scroll->setFixedHeight(100);
        layout->addWidget(scroll);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QAccessibleInterface* area = QAccessible::queryAccessibleInterface(scroll);
        QTRY_COMPARE(area->childCount(), 2); // the viewport and the scroll bar's
        QAccessibleInterface* viewport = area->child(0);
        QVERIFY(viewport && area->child(1));
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        QCOMPARE(area->childCount(), 1);
        QVERIFY(!area->child(1));
        QVERIFY(!area->child(-1));
        QCOMPARE(area->child(0), viewport);
        QCOMPARE(area->indexOfChild(viewport), 0);
        QCOMPARE(viewport->parent(), area);
    }

    // The shell's small windows are dialogs, with every control named, that open with the keyboard
    // on a button which shows it.
    void dialogs_data()
    {
        QTest::addColumn<WindowFactory>("make");
        QTest::newRow("update check") << WindowFactory([](FakePlatform&) { return updateAvailableWindow(); });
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
        // The button that Return presses shows it from the first frame, before any key.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QVERIFY(button);
        const QImage focused = looksOf(window.get(), button);
        button->clearFocus();
        QApplication::processEvents();
        QVERIFY2(focusSeen(window.get(), button, focused), qPrintable(button->text()));
    }

    // A label tied to its field gives the field its name.
    void labelsNameTheirFields()
    {
        // A recorder reads as what its field shows, then as what its label says.
        m_platform->shortcuts->setShortcut(ShortcutName::fix, Shortcut(Qt::Key_S, ShortcutModifier::Option));
        ShortcutsView keys(*m_platform->shortcuts, **m_defaults);
        QCOMPARE(QAccessible::queryAccessibleInterface(keys.fixRecorder())->text(QAccessible::Name),
            QString("Alt+S, Fix current line"));
        QCOMPARE(QAccessible::queryAccessibleInterface(keys.promptPickerRecorder())->text(QAccessible::Name),
            QString("Record Shortcut, Open prompt picker"));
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
        NoticeLabel notice(QStringLiteral("There is no text before the cursor on this line: nothing to fix."));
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
