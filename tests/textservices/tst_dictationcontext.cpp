/*
 * Checks what DictationContext::read draws from a FakePlatform: the active window's application
 * and title, the input source's name, and a list of every titled window as "application: title".
 * The first test builds a desktop of several windows and checks how that list is ordered. The
 * data-driven test checks that each missing piece falls back to "Unknown" on its own.
 */
#include "FakePlatform.h"
#include "DictationContext.h"

#include <QTest>

class TestDictationContext : public QObject {
    Q_OBJECT

private slots:
    void readsTheDesktop()
    {
        FakePlatform platform;
        FakeWindowSystem& windows = platform.fakeWindows();
        windows.addWindow(0x100001, "Mousepad", "notes.txt", 10);
        windows.addWindow(0x200001, "XTerm", "bash", 20);
        // Added after XTerm, yet expected second in the list, because entries are grouped under
        // the place where Mousepad first appears.
        windows.addWindow(0x100002, "Mousepad", "todo.txt", 10);
        windows.addWindow(0x100003, "Mousepad", "", 10); // untitled: left out
        // With no application name, this window is listed under "Unknown" and keeps its title.
        windows.addWindow(0x300001, "", "Untitled app", 30);
        // The active id picks XTerm, not the first window added, for appName and windowName.
        windows.active = 0x200001;

        const DictationContext context = DictationContext::read(platform);
        QCOMPARE(context.appName, QString("XTerm"));
        QCOMPARE(context.windowName, QString("bash"));
        // Nothing sets the layout here, so this is the fake input source's own name.
        QCOMPARE(context.inputSource, QString("English (US)"));
        // Application by application, in the order they first appear.
        QCOMPARE(context.allWindowNames,
            (QStringList{"Mousepad: notes.txt", "Mousepad: todo.txt", "XTerm: bash", "Unknown: Untitled app"}));
    }

    void unknowns_data()
    {
        QTest::addColumn<bool>("activeWindow");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("windowName");
        QTest::addColumn<QString>("appName");
        QTest::addColumn<QString>("inputSource");
        // Each row removes one piece: no active window leaves both names Unknown, an empty title
        // leaves only windowName Unknown, and an empty layout leaves only inputSource Unknown.
        QTest::newRow("no active window") << false << "notes"
                                          << "Russian"
                                          << "Unknown"
                                          << "Unknown"
                                          << "Russian";
        QTest::newRow("untitled window") << true << ""
                                         << "Russian"
                                         << "Unknown"
                                         << "Mousepad"
                                         << "Russian";
        QTest::newRow("no layout name") << true << "notes"
                                        << ""
                                        << "notes"
                                        << "Mousepad"
                                        << "Unknown";
    }
    void unknowns()
    {
        QFETCH(bool, activeWindow);
        QFETCH(QString, title);
        QFETCH(QString, layout);
        FakePlatform platform;
        platform.fakeWindows().addWindow(0x100001, "Mousepad", title, 10);
        platform.fakeWindows().addWindow(0x200001, "XTerm", "bash", 20);
        // An active id of 0 stands for no active window.
        platform.fakeWindows().active = activeWindow ? 0x100001 : 0;
        platform.fakeInputSource().name = layout;

        const DictationContext context = DictationContext::read(platform);
        QTEST(context.appName, "appName");
        QTEST(context.windowName, "windowName");
        QTEST(context.inputSource, "inputSource");
        QVERIFY(context.allWindowNames.contains("XTerm: bash")); // collected either way
    }
};

QTEST_MAIN(TestDictationContext)
#include "tst_dictationcontext.moc"
