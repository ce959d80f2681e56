/*
 * Checks which clipboard formats a snapshot keeps, and that capturing and then restoring keeps
 * their bytes. The static formatsToKeep picks from the offered names, capture reads a QMimeData
 * through it, and toMimeData rebuilds one from the kept formats. A secret mark, the size cap, a
 * null source or an empty source each leave the snapshot empty.
 */
#include "ClipboardSnapshot.h"

#include <QMimeData>
#include <QTest>

// A capture borrows the user's clipboard: the snapshot must keep what the owner offers first-hand,
// never the conversions it derives on request, nor a password manager's secret.
class TestClipboardSnapshot : public QObject {
    Q_OBJECT

private slots:
    void formatsToKeep_data()
    {
        QTest::addColumn<QStringList>("offered");
        QTest::addColumn<QStringList>("kept");

        // The kept order puts plain text first, then one image, then the other types in offered
        // order. Here PNG is the image, so image/bmp, image/jpeg and the Qt image type count as
        // its conversions, and the X11 selection targets are dropped.
        QTest::newRow("Qt text and image with its derived conversions") << QStringList{"text/plain",
            "application/x-qt-image", "image/png", "image/bmp", "image/jpeg", "BITMAP", "TARGETS", "MULTIPLE",
            "TIMESTAMP", "SAVE_TARGETS"} << QStringList{"text/plain", "image/png"};
        QTest::newRow("rich text keeps HTML and custom types")
            << QStringList{"text/html", "text/markdown", "application/vnd.oasis.opendocument.text", "text/plain",
                   "TARGETS"}
            << QStringList{"text/plain", "text/html", "text/markdown", "application/vnd.oasis.opendocument.text"};
        // When a bare text/plain is offered, the X11 text names and the charset-qualified variant
        // are dropped as copies of it.
        QTest::newRow("legacy text encodings are not kept twice") << QStringList{"UTF8_STRING", "STRING", "TEXT",
            "text/plain;charset=utf-8", "text/plain"} << QStringList{"text/plain"};
        // Without a bare text/plain, the qualified one is kept as the plain text, and UTF8_STRING
        // is still dropped.
        QTest::newRow("only a qualified plain text")
            << QStringList{"text/plain;charset=utf-8", "UTF8_STRING"} << QStringList{"text/plain;charset=utf-8"};
        QTest::newRow("first image when there is no PNG")
            << QStringList{"image/jpeg", "image/bmp"} << QStringList{"image/jpeg"};
        // Plain text moves ahead of the file types, even though they were offered before it.
        QTest::newRow("files copied in a file manager") << QStringList{"x-special/gnome-copied-files", "text/uri-list",
            "text/plain"} << QStringList{"text/plain", "x-special/gnome-copied-files", "text/uri-list"};
        QTest::newRow("nothing offered") << QStringList{} << QStringList{};
    }
    void formatsToKeep()
    {
        QFETCH(QStringList, offered);
        QFETCH(QStringList, kept);
        QCOMPARE(ClipboardSnapshot::formatsToKeep(offered), kept);
    }

    void customTypesAreCapped()
    {
        QStringList offered{"text/plain"};
        for (int i = 0; i < 40; ++i)
            offered << QStringLiteral("application/x-custom-%1").arg(i);
        // Forty custom types plus text/plain are more than the cap allows, so the result is cut to
        // exactly maxFormats entries rather than failing.
        QCOMPARE(ClipboardSnapshot::formatsToKeep(offered).size(), ClipboardSnapshot::maxFormats);
    }

    void roundTripKeepsBytes()
    {
        QMimeData mime;
        // The explicit length of 21 counts the literal's 20 characters plus its closing zero byte,
        // so the comparison below also checks that a trailing zero survives.
        const QByteArray png("\x89PNG\r\n\x1a\n-image-bytes", 21);
        mime.setData("text/plain", "héllo");
        mime.setData("text/html", "<b>héllo</b>");
        mime.setData("image/png", png);
        mime.setData("image/bmp", "derived");
        const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(&mime);
        // image/bmp holds bytes of its own here and is still dropped, because a PNG is offered;
        // HTML follows the image in the kept order.
        QCOMPARE(snapshot.formats(), (QStringList{"text/plain", "image/png", "text/html"}));

        std::unique_ptr<QMimeData> restored(snapshot.toMimeData());
        QCOMPARE(restored->data("text/plain"), QByteArray("héllo"));
        QCOMPARE(restored->data("text/html"), QByteArray("<b>héllo</b>"));
        QCOMPARE(restored->data("image/png"), png);
        QVERIFY(!restored->hasFormat("image/bmp"));
    }

    void secretIsNeverKept()
    {
        QMimeData mime;
        mime.setData("text/plain", "hunter2");
        mime.setData("x-kde-passwordManagerHint", "secret");
        const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(&mime);
        QVERIFY(snapshot.wasSecret());
        // A secret mark empties the whole snapshot, not only the hinted type, and data() of a type
        // that was not kept returns an empty array.
        QVERIFY(snapshot.isEmpty());
        QVERIFY(snapshot.data("text/plain").isEmpty());
    }

    // A text of ours lent to the clipboard only to be pasted wears the password manager's mark
    // beside ours: kept as any text, without either mark.
    void ourLentTextIsNoSecret()
    {
        QMimeData mime;
        mime.setData("text/plain", "fixed");
        mime.setData("x-kde-passwordManagerHint", "secret");
        // The lent mark outweighs the password hint: wasSecret stays false, and neither mark is
        // among the kept formats.
        mime.setData(ClipboardSnapshot::lentFormat(), "1");
        const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(&mime);
        QVERIFY(!snapshot.wasSecret());
        QCOMPARE(snapshot.formats(), QStringList{"text/plain"});
        QCOMPARE(snapshot.data("text/plain"), QByteArray("fixed"));
    }

    // Only the text of a large image would be another clipboard: all or nothing.
    void oversizedClipboardIsNotKept()
    {
        QMimeData mime;
        mime.setData("text/plain", "small");
        // Five bytes of text plus maxBytes of image go over the cap on the kept total, so even the
        // text, which would fit alone, is dropped.
        mime.setData("image/png", QByteArray(ClipboardSnapshot::maxBytes, 'x'));
        const ClipboardSnapshot snapshot = ClipboardSnapshot::capture(&mime);
        QVERIFY(snapshot.wasTooLarge());
        QVERIFY(snapshot.isEmpty());
        QVERIFY(!snapshot.wasSecret());

        // Same text, with the image shrunk by the text's five bytes, so the total lands on
        // maxBytes.
        mime.setData("image/png", QByteArray(ClipboardSnapshot::maxBytes - 5, 'x'));
        QVERIFY(!ClipboardSnapshot::capture(&mime).wasTooLarge()); // exactly the cap fits
    }

    void emptyClipboard()
    {
        // A null source is accepted and gives an empty snapshot, as does a QMimeData with no
        // formats.
        QVERIFY(ClipboardSnapshot::capture(nullptr).isEmpty());
        QMimeData empty;
        QVERIFY(ClipboardSnapshot::capture(&empty).isEmpty());
    }
};

// No GUI application is needed: these tests never touch the system clipboard, only standalone
// QMimeData objects.
QTEST_GUILESS_MAIN(TestClipboardSnapshot)
#include "tst_clipboardsnapshot.moc"
