/*
 * Checks computations of the view kit against tables of values: ViewKit::colorFromHex compared as
 * packed RGBA, and KeyboardButton::geometry's key width, label size and raised flag. It also
 * checks SymbolIcons rendering for each listed name. A last test grabs a DarkWindowFrame around an
 * opaque black page and reads grey levels, showing that the frame's rim is drawn over the page's
 * content.
 */
#include "DarkWindowFrame.h"
#include "KeyboardButton.h"
#include "SymbolIcons.h"
#include "ViewKit.h"

#include <QApplication>
#include <QTest>

// The view kit's arithmetic: colours from hexadecimal strings and the keycap geometry.
class TestViewKit : public QObject {
    Q_OBJECT

private slots:
    void colorFromHex_data()
    {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QColor>("expected");
        // With or without a leading #, three, six or eight digits are read as RGB shorthand,
        // opaque RGB, or ARGB with alpha first.
        QTest::newRow("#FFF") << "#FFF" << QColor(255, 255, 255, 255);
        QTest::newRow("65C466") << "65C466" << QColor(0x65, 0xC4, 0x66, 255);
        // Alpha comes first: 0x80 gives 128.
        QTest::newRow("ARGB") << "80FF0000" << QColor(255, 0, 0, 128);
        QTest::newRow("#ARGB") << "#80FF0000" << QColor(255, 0, 0, 128);
        // Blanks and # around the digits are removed before reading.
        QTest::newRow("blanks around") << " fff " << QColor(255, 255, 255, 255);
        QTest::newRow("hashes around") << "#fff#" << QColor(255, 255, 255, 255);
        // The expected values for inner blanks and a 0x prefix are what the reader gives when
        // those characters count toward the length as they stand.
        QTest::newRow("inner blanks read the first digits") << "ff ff ff" << QColor(0, 0, 255, 0);
        QTest::newRow("0x prefix counts as characters") << "0xFFFFFF" << QColor(255, 255, 255, 0);
        QTest::newRow("no digits") << "zzz" << QColor(0, 0, 0, 255);
        // Empty, five and seven characters all give the same fallback colour.
        QTest::newRow("empty") << "" << QColor(1, 1, 0, 1);
        QTest::newRow("five digits") << "12345" << QColor(1, 1, 0, 1);
        QTest::newRow("seven digits") << "1234567" << QColor(1, 1, 0, 1);
    }

    void colorFromHex()
    {
        QFETCH(QString, hex);
        QFETCH(QColor, expected);
        // Compares rgba() so that all four channels must match exactly.
        QCOMPARE(ViewKit::colorFromHex(hex).rgba(), expected.rgba());
    }

    void keycapGeometry_data()
    {
        QTest::addColumn<qreal>("width");
        QTest::addColumn<qreal>("height");
        QTest::addColumn<bool>("square");
        QTest::addColumn<qreal>("keyWidth");
        QTest::addColumn<qreal>("labelSize");
        QTest::addColumn<bool>("raised");
        // A square key is as wide as given, with a label of 0.4 of that: 80 gives 32 and 60 gives
        // 24.
        QTest::newRow("80 square") << 80.0 << 80.0 << true << 80.0 << 32.0 << true;
        // The same 80 widens to 120 when not square.
        QTest::newRow("80 wide") << 80.0 << 80.0 << false << 120.0 << 52.0 << true;
        QTest::newRow("60") << 60.0 << 60.0 << true << 60.0 << 24.0 << true;
        // 30 and 40 are flat, while 60 and 80 are raised.
        QTest::newRow("30 flat") << 30.0 << 30.0 << true << 30.0 << 12.0 << false;
        QTest::newRow("40 tall is flat") << 40.0 << 40.0 << true << 40.0 << 16.0 << false;
        // 0.4 of 1 would fall below 1, so the label size is held at 1.
        QTest::newRow("tiny never below 1") << 1.0 << 1.0 << true << 1.0 << 1.0 << false;
    }

    void keycapGeometry()
    {
        QFETCH(qreal, width);
        QFETCH(qreal, height);
        QFETCH(bool, square);
        QFETCH(qreal, keyWidth);
        QFETCH(qreal, labelSize);
        QFETCH(bool, raised);
        const KeyboardButton::Geometry g = KeyboardButton::geometry(width, height, square);
        QCOMPARE(g.keyWidth, keyWidth);
        QCOMPARE(g.labelSize, labelSize);
        QCOMPARE(g.raised, raised);
    }

    void everyStoredSymbolHasAnIcon()
    {
        const QStringList names{"character.cursor.ibeam", "wand.and.stars.inverse", "list.bullet", "bolt",
            "questionmark", "text.alignleft", "flag", "textformat", "bubble.left", "envelope.open",
            "square.3.layers.3d.down.forward", "arrow.left.and.line.vertical.and.arrow.right", "arrow.forward.circle",
            "person.2.wave.2", "cart.circle", "magnifyingglass", "xmark.circle.fill", "arrow.up.circle.fill",
            "text.aligncenter", "doc.on.doc", "checkmark", "chevron.left",
            // The settings window's tabs and rows, and the account box's buttons.
            "gear", "speaker.wave.2", "power", "brain", "waveform", "checkmark.circle.fill",
            "rectangle.portrait.and.arrow.right"};
        for (const QString& name : names) {
            // Each icon is requested in red at size 24, so the pixel check below can tell the
            // requested colour from others.
            const QImage image = SymbolIcons::pixmap(name, Qt::red, 24).toImage();
            QVERIFY2(!image.isNull(), qPrintable(name));
            // Drawn, and in the colour asked for.
            bool painted = false;
            // The scan stops at the first nearly opaque, strongly red pixel (alpha and red above
            // 200, green below 50), so a blank image or one drawn in the wrong colour fails.
            for (int y = 0; y < image.height() && !painted; ++y)
                for (int x = 0; x < image.width() && !painted; ++x)
                    painted = qAlpha(image.pixel(x, y)) > 200 && qRed(image.pixel(x, y)) > 200
                        && qGreen(image.pixel(x, y)) < 50;
            QVERIFY2(painted, qPrintable(name));
        }
        // An unknown name gives a null pixmap rather than a placeholder.
        QVERIFY(SymbolIcons::pixmap("no.such.symbol", Qt::red, 24).isNull());
    }

    // The dark window's rim lies over the content: an opaque page still shows it along the top,
    // white at 0.2 through a mask of 0.3 (+15 grey levels on black), fading out downwards.
    void darkWindowRimIsAboveTheContent()
    {
        auto* page = new QWidget;
        page->setAutoFillBackground(true);
        QPalette black = page->palette();
        black.setColor(QPalette::Window, Qt::black);
        page->setPalette(black);
        DarkWindowFrame frame(page);
        frame.resize(400, 300);
        const QImage image = frame.grab().toImage();
        // One pixel below the top edge at mid-width, inside the rim. 0.2 · 0.3 · 255 ≈ 15, hence
        // the range 12 to 18.
        const int top = qGray(image.pixel(200, 1));
        QVERIFY2(top >= 12 && top <= 18, qPrintable(QString::number(top)));
        // The left edge halfway down is darker than the top.
        QVERIFY(qGray(image.pixel(1, 200)) < top); // the sides fade
        QCOMPARE(qGray(image.pixel(200, 150)), 0); // inside the rim: only the page
    }
};

QTEST_MAIN(TestViewKit)
#include "tst_viewkit.moc"
