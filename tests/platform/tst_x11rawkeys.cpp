#include "OwnKeyPresses.h"
#include "X11RawKeys.h"

#include <QTest>

Q_DECLARE_METATYPE(OwnKeyPresses::Origin)

namespace {
// Key codes of a pc105 keyboard and the masks of their modifier mapping.
constexpr quint32 kAltL = 64, kAltR = 108, kCtrlL = 37, kShiftL = 50, kSuperL = 133, kS = 39, kV = 55;
constexpr quint32 kShiftMask = 1 << 0, kControlMask = 1 << 2, kMod1Mask = 1 << 3, kMod4Mask = 1 << 6;
} // namespace

// The X11 watch's side of the classification: raw events carry no modifier state, so the
// modifiers of a press are those the stream itself holds down, and only then is the press ours or
// the user's.
class TestX11RawKeys : public QObject {
    Q_OBJECT

private slots:
    // Events: "+N" key code N down, "-N" up. The last press is classified.
    void lastPress_data()
    {
        QTest::addColumn<QList<quint32>>("downAtStart");
        QTest::addColumn<QList<quint32>>("ourChord"); // keys of a chord posted before the events
        QTest::addColumn<QString>("events");
        QTest::addColumn<OwnKeyPresses::Origin>("expected");
        using O = OwnKeyPresses::Origin;
        const QList<quint32> none;
        QTest::newRow("Alt+S: our current-line key") << none << none << "+64 +39" << O::OurShortcut;
        QTest::newRow("Right Alt is Alt too") << none << none << "+108 +39" << O::OurShortcut;
        QTest::newRow("Alt held since before the watch") << QList<quint32>{kAltL} << none << "+39" << O::OurShortcut;
        QTest::newRow("S once Alt is up") << none << none << "+64 -64 +39" << O::User;
        QTest::newRow("S with Alt up, then down again") << none << none << "+64 -64 +39 -39 +64 +39" << O::OurShortcut;
        QTest::newRow("Alt+Shift+S is not ours") << none << none << "+64 +50 +39" << O::User;
        QTest::newRow("Super+S is not ours") << none << none << "+133 +39" << O::User;
        QTest::newRow("Alt alone") << none << none << "+64" << O::Modifier;
        QTest::newRow("our paste after the user's Alt was let go")
            << QList<quint32>{kAltL} << QList<quint32>{kV} << "-64 +37 +55" << O::OurChord;
        QTest::newRow("the user's V after our paste's echo")
            << none << QList<quint32>{kV} << "+37 +55 -55 -37 +37 +55" << O::User;
    }
    void lastPress()
    {
        QFETCH(QList<quint32>, downAtStart);
        QFETCH(QList<quint32>, ourChord);
        QFETCH(QString, events);
        QFETCH(OwnKeyPresses::Origin, expected);
        OwnKeyPresses own;
        own.setShortcutKeys({{kS, ShortcutModifier::Option}});
        const std::unique_ptr<OwnKeyPresses::Listener> listener = own.listen();
        X11RawKeys keys;
        const QHash<quint32, quint32> masks{{kAltL, kMod1Mask}, {kAltR, kMod1Mask}, {kCtrlL, kControlMask},
            {kShiftL, kShiftMask}, {kSuperL, kMod4Mask}};
        keys.setModifierMap(masks);
        keys.setDown(QSet<quint32>(downAtStart.begin(), downAtStart.end()));
        own.expectEchoes(ourChord);
        std::optional<OwnKeyPresses::Origin> last;
        for (const QString& event : events.split(' ')) {
            const quint32 code = event.mid(1).toUInt();
            if (event.startsWith('-')) {
                keys.release(code);
                continue;
            }
            last = listener->classify(keys.press(code, masks.contains(code)));
        }
        QCOMPARE(last, expected);
    }

    // The masks our grabs take and the watch reads are one mapping.
    void modifiersRoundTrip()
    {
        for (const ShortcutModifiers modifiers :
            {ShortcutModifiers(ShortcutModifier::Option), ShortcutModifier::Control | ShortcutModifier::Shift,
                ShortcutModifiers(ShortcutModifier::Command), ShortcutModifiers()})
            QCOMPARE(X11RawKeys::shortcutModifiers(X11RawKeys::xMask(modifiers)), modifiers);
        // Caps Lock, Num Lock (Mod2) and Mod5 do not matter.
        QCOMPARE(X11RawKeys::shortcutModifiers(kMod1Mask | (1 << 1) | (1 << 4) | (1 << 7)),
            ShortcutModifiers(ShortcutModifier::Option));
    }
};

QTEST_GUILESS_MAIN(TestX11RawKeys)
#include "tst_x11rawkeys.moc"
