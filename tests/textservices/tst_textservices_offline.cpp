#include "AtspiAccessibility.h"
#include "ClipboardLoan.h"
#include "DictationContext.h"
#include "SelectionCapture.h"
#include "Timings.h"
#include "FakePlatform.h"
#include "QtClipboardService.h"
#include "X11WindowSystem.h"
#include "XTestKeySynthesizer.h"
#include "XkbInputSource.h"

#include <QTest>

#include "X11Connection.h" // Xlib last: its macros clash with Qt's headers

// The real text services when their desktop is not there: no X display, no accessibility bus.
// Every call fails at once with a reason; nothing crashes or hangs.
namespace {
// A window known only by its process: the active window of that process.
WindowInfo windowOf(qint64 pid)
{
    WindowInfo window;
    window.pid = pid;
    return window;
}
} // namespace

class TestTextServicesOffline : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        // libatspi aborts the process when it cannot reach this bus; we must look first.
        qputenv("AT_SPI_BUS_ADDRESS", "unix:path=/nonexistent/at-spi-bus");
    }

    void deadDisplayIsReported()
    {
        FakePlatform platform; // fakes for what is not under test
        auto x11 = std::make_shared<X11Connection>(QByteArray(":9999"), nullptr);
        QVERIFY(!x11->isOpen());
        platform.windows = std::make_unique<X11WindowSystem>(x11);
        platform.keys = std::make_unique<XTestKeySynthesizer>(x11, *platform.windows);
        platform.clipboard = std::make_unique<QtClipboardService>(x11);
        platform.inputSource = std::make_unique<XkbInputSource>(x11);

        QVERIFY(!platform.windows->isAvailable());
        QVERIFY2(platform.windows->errorString().contains(":9999"), qPrintable(platform.windows->errorString()));
        QVERIFY(!platform.keys->isAvailable());
        QVERIFY(!platform.keys->errorString().isEmpty());
        QVERIFY(!platform.windows->activeWindow());
        QVERIFY(platform.windows->applicationWindows().isEmpty());
        QVERIFY(!platform.clipboard->selectionOwnedByClientOf(0x1200003));
        QVERIFY(platform.inputSource->currentName().isEmpty());

        std::optional<bool> activated, posted;
        platform.windows->activate(0x1200003, [&](bool ok) { activated = ok; });
        platform.keys->sendChord(KeySynthesizer::Chord::Paste, false, 0,
            [&](KeySynthesizer::Result result) { posted = result == KeySynthesizer::Result::Posted; });
        QTRY_VERIFY(activated && posted);
        QVERIFY(!*activated && !*posted);

        ClipboardLoans loans{*platform.clipboard};
        SelectionCapture capture(platform, loans);
        std::optional<CapturedSelection> captured;
        capture.getSelectedText([&](const CapturedSelection& s) { captured = s; });
        QTRY_VERIFY(captured);
        QVERIFY(!captured->text);

        const DictationContext context = DictationContext::read(platform);
        QCOMPARE(context.appName, QString("Unknown"));
        QCOMPARE(context.windowName, QString("Unknown"));
        QCOMPARE(context.inputSource, QString("Unknown"));
    }

    void noAccessibilityBus()
    {
        AtspiAccessibility accessibility;
        std::optional<AccessibilityService::Selection> selection;
        accessibility.selectedText(1, [&](const AccessibilityService::Selection& s) { selection = s; });
        QTRY_VERIFY(selection);
        QCOMPARE(selection->status, AccessibilityService::Selection::Status::Unavailable);

        std::optional<std::optional<AccessibilityElementInfo>> tree;
        accessibility.windowTree(windowOf(1), [&](const auto& t) { tree = t; });
        QTRY_VERIFY(tree);
        QVERIFY(!tree->has_value());
    }
};

QTEST_MAIN(TestTextServicesOffline)
#include "tst_textservices_offline.moc"
