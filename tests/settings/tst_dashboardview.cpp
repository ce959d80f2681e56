/*
 * Builds a DashboardView over a DashboardViewModel on private defaults and checks what it shows:
 * the ordinal text of numbers, the streak and word count from the model, and the key groups read
 * from the stored shortcut keys. Other tests check the window's buttons, and that scrolling,
 * scroll bar colour and text fitting hold with both the default and a larger application font.
 * Each test stores its defaults first and only then builds the view through Fixture, so the model
 * loads what was stored. Widgets are found by object name, so the names statValue, keyGroup and
 * shortcutsCard are part of what is tested.
 */
#include "DashboardView.h"
#include "DashboardViewModel.h"
#include "KeyboardButton.h"
#include "SettingsKeys.h"
#include "ShortcutsController.h"
#include "TemporaryDefaults.h"
#include "ScaledFont.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

// The dashboard shows what its model loaded and the stored prompt-picker and voice keys, and none
// of its texts is cut off, also with a large desktop font.
namespace {

using Groups = QList<QStringList>; // per group: its label, then its keycaps

// A fixed moment for the model's clock, so the week rule gives the same streak on every run;
// showsTheModel dates its rows relative to it.
const QDateTime now(QDate(2026, 3, 4), QTime(10, 0));

struct Fixture {
    // Each test makes its own Fixture, so these defaults hold only what that test stores.
    TemporaryDefaults defaults{TemporaryDefaults::Scope::Private};

    std::unique_ptr<DashboardView> view()
    {
        // The model reads the fixed clock and counts weeks from Monday.
        auto* model = new DashboardViewModel(
            *defaults, [] { return now; }, Qt::Monday);
        // Right Ctrl is the name the view shows for the hold key, as the key group rows expect.
        return std::make_unique<DashboardView>(model, *defaults, QStringLiteral("Right Ctrl"));
    }
};

QString statValue(const DashboardView& view, int card)
{
    // The card-th label named statValue in findChildren order: 0 is the streak card, 1 the words
    // card.
    return view.findChildren<QLabel*>(QStringLiteral("statValue")).value(card)->text();
}

// The groups as shown: each group's label and keycaps.
Groups shownGroups(const DashboardView& view)
{
    Groups groups;
    for (QWidget* box : view.findChildren<QWidget*>(QStringLiteral("keyGroup"))) {
        // A group's first QLabel is its label; its keycaps' iconNames follow in child order, so
        // the compare checks key order too.
        QStringList group{box->findChild<QLabel*>()->text()};
        for (KeyboardButton* cap : box->findChildren<KeyboardButton*>())
            group << cap->iconName();
        groups << group;
    }
    return groups;
}

} // namespace

class TestDashboardView : public QObject {
    Q_OBJECT

private slots:
    void ordinal_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("text");
        // The teens take th even after 1, 2 and 3 (11th, 111th), and negatives take th whatever
        // their last digit.
        const QList<std::pair<qint64, const char*>> cases{{0, "0th"}, {1, "1st"}, {2, "2nd"}, {3, "3rd"}, {4, "4th"},
            {11, "11th"}, {12, "12th"}, {13, "13th"}, {21, "21st"}, {22, "22nd"}, {23, "23rd"}, {101, "101st"},
            {111, "111th"}, {112, "112th"}, {113, "113th"}, {1002, "1002nd"}, {-1, "-1th"}, {-22, "-22th"}};
        // Each text doubles as the row name, which must be unique.
        for (const auto& [n, text] : cases)
            QTest::newRow(text) << n << QString::fromLatin1(text);
    }
    void ordinal()
    {
        QFETCH(qint64, n);
        QFETCH(QString, text);
        QCOMPARE(ordinalString(n), text);
    }

    // The streak is the model's, after the week rule, never the raw stored number.
    void showsTheModel_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("streak");
        QTest::addColumn<QString>("words");
        // One day before now, in the same Monday week.
        const QDateTime sameWeek = now.addDays(-1);
        QTest::newRow("fresh profile") << QVariantMap{} << "1st week"
                                       << "0 \U0001F3AF";
        QTest::newRow("dictated this week")
            << QVariantMap{{SettingsKeys::weeklyStreak, 22}, {SettingsKeys::totalWordsDictated, 1234},
                   {SettingsKeys::lastTranscriptionDate, sameWeek}, {SettingsKeys::currentWeekTranscriptions, 1}}
            << "22nd week"
            << "1234 \U0001F3AF";
        // A week back with 3 dictations that week: the streak goes on, 2 + 1 shows as 3rd.
        QTest::newRow("last week counted 3") << QVariantMap{{SettingsKeys::weeklyStreak, 2},
            {SettingsKeys::lastTranscriptionDate, now.addDays(-7)}, {SettingsKeys::currentWeekTranscriptions, 3}}
                                             << "3rd week"
                                             << "0 \U0001F3AF";
        // 21 days idle restarts the streak at 1st.
        QTest::newRow("three weeks idle")
            << QVariantMap{{SettingsKeys::weeklyStreak, 5}, {SettingsKeys::lastTranscriptionDate, now.addDays(-21)}}
            << "1st week"
            << "0 \U0001F3AF";
        QTest::newRow("negative stored") << QVariantMap{{SettingsKeys::weeklyStreak, -3}} << "1st week"
                                         << "0 \U0001F3AF";
    }
    void showsTheModel()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, streak);
        QFETCH(QString, words);
        Fixture f;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            f.defaults->setValue(it.key(), it.value());
        const auto view = f.view();
        QCOMPARE(statValue(*view, 0), streak);
        QCOMPARE(statValue(*view, 1), words);
    }

    void keyGroups_data()
    {
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<Groups>("groups");
        // Group labels come from ShortcutsController's purpose texts, so rows compare against the
        // same texts the view uses.
        const QString picker = ShortcutsController::purpose(ShortcutName::popupFixer);
        const QString voice = ShortcutsController::purpose(ShortcutName::holdToTranscribe);
        const QVariantMap fnOn{{SettingsKeys::isFnKeyEnabled, true}};
        // Copies the map and adds one key, so rows can extend fnOn.
        const auto with = [](QVariantMap map, const QString& key, const QVariant& value) {
            map.insert(key, value);
            return map;
        };
        // With nothing stored the hold key reads as on, which gives only the voice group, showing
        // the hold key's name.
        QTest::newRow("nothing stored: the hold key") << QVariantMap{} << Groups{{voice, "Right Ctrl"}};
        // The picker group comes first, and stored symbols show as key names, here Alt and J.
        QTest::newRow("hold key on, picker stored") << with(fnOn, SettingsKeys::customShortcut, QStringList{"⌥", "J"})
                                                    << Groups{{picker, "Alt", "J"}, {voice, "Right Ctrl"}};
        QTest::newRow("hold key off: the voice shortcut")
            << QVariantMap{{SettingsKeys::isFnKeyEnabled, false}, {SettingsKeys::voiceShortcut, QStringList{"⌃", "V"}}}
            << Groups{{voice, "Ctrl", "V"}};
        QTest::newRow("hold key on wins over a voice shortcut")
            << with(fnOn, SettingsKeys::voiceShortcut, QStringList{"⌃", "V"}) << Groups{{voice, "Right Ctrl"}};
        QTest::newRow("hold key absent reads on")
            << QVariantMap{{SettingsKeys::voiceShortcut, QStringList{"⌘", "⇧", "SPACE"}}}
            << Groups{{voice, "Right Ctrl"}};
        // SPACE shows as Space, whatever its case.
        QTest::newRow("hold key off, the voice shortcut read case-blind")
            << QVariantMap{{SettingsKeys::isFnKeyEnabled, false},
                   {SettingsKeys::voiceShortcut, QStringList{"⌘", "⇧", "SPACE"}}}
            << Groups{{voice, "Super", "Shift", "Space"}};
        // Empty lists keep each group with its label but no keys.
        QTest::newRow("empty arrays: labels without keys") << QVariantMap{{SettingsKeys::isFnKeyEnabled, false},
            {SettingsKeys::customShortcut, QStringList{}}, {SettingsKeys::voiceShortcut, QStringList{}}}
                                                           << Groups{{picker}, {voice}};
        QTest::newRow("symbols shown in stored order, unknown as stored")
            << QVariantMap{{SettingsKeys::isFnKeyEnabled, false},
                   {SettingsKeys::customShortcut, QStringList{"K", "⌥", "§"}}}
            << Groups{{picker, "K", "Alt", "§"}};
        QTest::newRow("fn stored as the voice shortcut is the hold key")
            << QVariantMap{{SettingsKeys::isFnKeyEnabled, false}, {SettingsKeys::voiceShortcut, QStringList{"fn"}}}
            << Groups{{voice, "Right Ctrl"}};
        // A list holding a non-string, or a plain string instead of a list, makes the group drop
        // out.
        QTest::newRow("malformed entries: no groups") << QVariantMap{{SettingsKeys::isFnKeyEnabled, false},
            {SettingsKeys::customShortcut, QVariantList{"⌥", 1}}, {SettingsKeys::voiceShortcut, QStringLiteral("⌃V")}}
                                                      << Groups{};
    }
    void keyGroups()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(Groups, groups);
        Fixture f;
        for (auto it = stored.cbegin(); it != stored.cend(); ++it)
            f.defaults->setValue(it.key(), it.value());
        const auto view = f.view();
        QCOMPARE(shownGroups(*view), groups);
        // The card stays, padded, also without any group.
        QWidget* card = view->findChild<QWidget*>(QStringLiteral("shortcutsCard"));
        // The card is measured only once shown; it keeps at least 48 pixels of height even when
        // empty.
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(card->isVisible());
        QVERIFY(card->height() >= 48);
    }

    // The window offers only its close button.
    void onlyTheCloseButton()
    {
        Fixture f;
        // The view only lives for this statement; the flags are copied before it goes.
        // CustomizeWindowHint lets the hints below replace the platform's default title bar
        // buttons.
        const Qt::WindowFlags flags = f.view()->windowFlags();
        QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
        QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    }

    // The scroll bar shows only when there is something to scroll: not at the window's size with
    // the default font, but with a large one.
    void scrollBarOnlyWhenThereIsSomethingToScroll_data()
    {
        QTest::addColumn<qreal>("fontScale");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("default font") << 1.0 << false;
        QTest::newRow("font at 150 %") << 1.5 << true;
    }
    void scrollBarOnlyWhenThereIsSomethingToScroll()
    {
        QFETCH(qreal, fontScale);
        QFETCH(bool, scrolls);
        // Created before the view, so the view is laid out with the scaled font.
        const ScaledApplicationFont font(fontScale);
        Fixture f;
        const auto view = f.view();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QScrollBar* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
        // A maximum above 0 means the content is taller than the viewport; the bar must be visible
        // in exactly that case.
        QCOMPARE(bar->maximum() > 0, scrolls);
        QCOMPARE(bar->isVisible(), scrolls);
    }

    // The scroll bar is drawn dark on the dark window, not as a light strip beside it (a large font:
    // there is something to scroll).
    void scrollBarIsDark()
    {
        // At 150 % there is something to scroll, so the bar is visible and has an area to sample.
        const ScaledApplicationFont font(1.5);
        Fixture f;
        const auto view = f.view();
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QScrollBar* bar = view->findChild<QScrollArea*>()->verticalScrollBar();
        QVERIFY(bar->isVisible());
        const QImage shown = view->grab().toImage();
        // Averages the HSL lightness, 0 to 255, over the bar's rectangle mapped into the view's
        // coordinates; e.g. a 10 by 400 strip sums 4000 pixels and divides by 4000. Below 96
        // counts as dark.
        const QRect strip(bar->mapTo(view.get(), QPoint(0, 0)), bar->size());
        qint64 lightness = 0;
        for (int y = strip.top(); y <= strip.bottom(); ++y)
            for (int x = strip.left(); x <= strip.right(); ++x)
                lightness += QColor(shown.pixel(x, y)).lightness();
        const qint64 average = lightness / (qint64(strip.width()) * strip.height());
        QVERIFY2(average < 96, qPrintable(QStringLiteral("average lightness %1").arg(average)));
    }

    // Every text fits the space it got at the window's size, the longest values shown.
    void nothingCutOff_data()
    {
        QTest::addColumn<qreal>("fontScale");
        QTest::newRow("default font") << 1.0;
        QTest::newRow("font at 150 %") << 1.5;
    }
    void nothingCutOff()
    {
        QFETCH(qreal, fontScale);
        const ScaledApplicationFont font(fontScale);

        Fixture f;
        // The longest values: a three-digit ordinal, a nine-digit word count and a four-key picker
        // shortcut, with the hold key on so both groups show.
        f.defaults->setInt(SettingsKeys::weeklyStreak, 111);
        f.defaults->setInt(SettingsKeys::totalWordsDictated, 123456789);
        f.defaults->setBool(SettingsKeys::isFnKeyEnabled, true);
        f.defaults->setStringArray(SettingsKeys::customShortcut, {"⌃", "⌥", "⇧", "K"});
        const auto view = f.view();
        // The size under test is the default one the view opens at.
        QCOMPARE(view->size(), DashboardView::defaultSize);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));

        const QList<QLabel*> labels = view->findChildren<QLabel*>();
        QCOMPARE(labels.size(), 10); // title, subtitle, three per card, one per key group
        for (QLabel* label : labels) {
            const QString what = label->text();
            // A label fits when its width reaches its minimum size hint and its height covers what
            // word wrap needs at that width.
            QVERIFY2(label->width() >= label->minimumSizeHint().width(), qPrintable(what));
            QVERIFY2(label->height() >= label->heightForWidth(label->width()), qPrintable(what));
        }
        for (KeyboardButton* cap : view->findChildren<KeyboardButton*>())
            QVERIFY2(QFontMetrics(cap->labelFont()).horizontalAdvance(cap->iconName()) <= cap->width(),
                qPrintable(cap->iconName()));
        // Nothing runs off to the side: only the height may need scrolling.
        QCOMPARE(view->findChild<QScrollArea*>()->horizontalScrollBar()->maximum(), 0);
    }
};

// Needs a full QApplication, since widgets are shown and grabbed.
QTEST_MAIN(TestDashboardView)
#include "tst_dashboardview.moc"
