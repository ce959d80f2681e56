// The onboarding's accessibility, microphone and prompt-shortcut pages on the real desktop of
// tests/e2e/session.sh: the accessibility bus turned on by the page, the fake microphone found by
// the probe helper, and X11 grabs refused and given back. Run inside session.sh.
#include "AtspiAccessibility.h"
#include "LinuxPermissions.h"
#include "MicrophonePermissionsView.h"
#include "PromptShortcutStep.h"
#include "PermissionsView.h"
#include "QtAudioInput.h"
#include "SettingsKeys.h"
#include "ShortcutsController.h"
#include "TemporaryDefaults.h"
#include "X11ShortcutRegistry.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSignalSpy>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status // Xlib's macro, a name of ours below

namespace {

// Another application's grab of `keysym` with `modifiers`; false when the server refused it.
struct OtherGrab {
    Display* display = XOpenDisplay(nullptr);
    bool taken = false;
    OtherGrab(KeySym keysym, unsigned int modifiers)
    {
        static int refused;
        refused = 0;
        const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent* error) {
            refused += error->error_code == BadAccess;
            return 0;
        });
        XGrabKey(display, XKeysymToKeycode(display, keysym), modifiers, DefaultRootWindow(display), False,
            GrabModeAsync, GrabModeAsync);
        XSync(display, False);
        XSetErrorHandler(previous);
        taken = refused == 0;
    }
    ~OtherGrab() { XCloseDisplay(display); }
};

void setAccessibilityEnabled(bool enabled)
{
    QDBusMessage set = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
        "org.freedesktop.DBus.Properties", "Set");
    set << QString("org.a11y.Status") << QString("IsEnabled") << QVariant::fromValue(QDBusVariant(enabled));
    QDBusConnection::sessionBus().call(set, QDBus::Block, 5000);
}

QAbstractButton* buttonWithText(QWidget& page, const QString& text)
{
    for (QAbstractButton* button : page.findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(&page) && button->text() == text)
            return button;
    }
    return nullptr;
}

} // namespace

class TestOnboardingX11 : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;

private slots:
    // The page's one button turns the desktop's accessibility on; the bus's own change signal then
    // turns the page to "granted", which waits for Continue.
    void enableAccessTurnsTheBusOn()
    {
        setAccessibilityEnabled(false);
        LinuxPermissions permissions;
        AtspiAccessibility accessibility;
        PermissionsView page(permissions, accessibility);
        int nexts = 0;
        page.setNavigation([&nexts] { ++nexts; }, [] {});
        page.show();
        page.setActive(true);
        QTRY_COMPARE(page.titleText(), QString("Enable Keyboard Access"));

        buttonWithText(page, "Enable Access")->click();
        QTRY_COMPARE(page.titleText(), QString("Access Granted!"));
        QCOMPARE(nexts, 0); // "Access Granted!" waits for Continue
        buttonWithText(page, "Continue")->click();
        QCOMPARE(nexts, 1);
        QVERIFY(m_defaults->boolValue(SettingsKeys::permissionGranted, false));
    }

    // The probe names the desktop's (fake) microphone and says it opens.
    void probeFindsTheMicrophone()
    {
        QtAudioInputFactory audio;
        MicrophonePermissionsView page(audio);
        page.show();
        page.setActive(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.report().has_value(), 15000);
        QCOMPARE(int(page.report()->status), int(InputDeviceReport::Status::Ready));
        QCOMPARE(page.report()->deviceName, QString("Fake-microphone"));
        QCOMPARE(page.titleText(), QString("Microphone Access Enabled!"));

        // Leaving the page ends the helper with it.
        page.setActive(false);
        QVERIFY(!page.isWatching());
    }

    // While the page records, our grabs are really released (another client can take them); a
    // combination another client holds is refused with a hint; afterwards our grabs are back.
    void recordingAgainstRealGrabs()
    {
        X11ShortcutRegistry registry;
        registry.define(ShortcutName::fix, Shortcut(Qt::Key_S, ShortcutModifier::Option));
        QVERIFY(registry.isAvailable(ShortcutName::fix));
        PromptShortcutStep page(registry, *m_defaults);
        page.show();
        page.setActive(true);
        OtherGrab holder(XK_l, ControlMask | Mod1Mask);
        QVERIFY(holder.taken);

        page.startRecording();
        {
            OtherGrab ours(XK_s, Mod1Mask);
            QVERIFY2(ours.taken, "Alt+S is still grabbed while recording");
        }
        QTest::keyClick(&page, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(page.isRecording());
        QVERIFY2(page.hintText().contains("Another program already uses Ctrl+Alt+L"), qPrintable(page.hintText()));
        QTest::keyClick(&page, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!page.isRecording());
        QCOMPARE(m_defaults->stringArray(SettingsKeys::customShortcut), std::optional<QStringList>({"⌃", "⌥", "K"}));

        OtherGrab after(XK_s, Mod1Mask);
        QVERIFY2(!after.taken, "Alt+S was not taken again after the recording");
        // The probe gave Ctrl+Alt+K back: the combination stays free until the shell applies it.
        OtherGrab k(XK_k, ControlMask | Mod1Mask);
        QVERIFY(k.taken);
    }
};

QTEST_MAIN(TestOnboardingX11)
#include "tst_onboarding_x11.moc"
