#include "Timings.h"
#include "GeneratedTextPreview.h"
#include "PlainTextEditorView.h"
#include "WebViewWrapper.h"
#include "editor-helper/DrawnFrame.h"

#include <QAccessible>
#include <QApplication>
#include <QPlainTextEdit>
#include <QJsonArray>
#include <QJsonObject>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

// The web editor through its helper process: the text shows exactly as given, edits and copy
// clicks come back, a text set from Quillo is not reported back as an edit, the page stays on its
// own document, and the helper is gone once the view is.
class TestWebEditor : public QObject {
    Q_OBJECT

    std::unique_ptr<WebViewWrapper> m_editor;

    std::unique_ptr<WebViewWrapper> startEditor()
    {
        auto editor = std::make_unique<WebViewWrapper>(QColor(36, 36, 40));
        editor->resize(376, 150);
        editor->show();
        QSignalSpy loaded(editor.get(), &WebViewWrapper::pageLoaded);
        if (!editor->isLoaded())
            loaded.wait(20000);
        return editor;
    }

    // Runs a test hook in the page and returns what the page shows afterwards.
    QJsonObject hook(WebViewWrapper& editor, const QString& type, const QString& text = {})
    {
        QJsonObject result;
        QMetaObject::Connection connection = connect(&editor, &WebViewWrapper::messageReceived, this,
            [&](const QJsonObject& message) {
            if (message.value("type") == "testResult" && message.value("for") == type)
                result = message;
        });
        editor.sendMessage({{"type", type}, {"text", text}});
        (void)QTest::qWaitFor([&] { return !result.isEmpty(); }, 10000);
        disconnect(connection);
        return result; // empty when the page did not answer
    }

private slots:
    void initTestCase()
    {
        Timings::setCurrent(Timings::fast());
        QVERIFY2(!WebViewWrapper::helperPath().isEmpty(), "QUILLO_EDITOR must name the quillo-editor helper");
        qputenv("QUILLO_EDITOR_TEST_HOOKS", "1");
        m_editor = startEditor();
        QVERIFY(m_editor->isLoaded());
    }

    void cleanupTestCase() { m_editor.reset(); }

    void textShowsUnchanged_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("script and markup characters")
            << "a `b` \\n ${x} & <b> </textarea><script>alert(1)</script> \\` end";
        QTest::newRow("leading line feed") << "\nsecond line";
        QTest::newRow("empty") << "";
        QTest::newRow("unicode") << QString::fromUtf8("caf\u00e9 \u2014 \u65e5\u672c \U0001F600\u2028next");
        QTest::newRow("long") << QString("0123456789").repeated(100000);
    }

    void textShowsUnchanged()
    {
        QFETCH(QString, text);
        QSignalSpy edits(m_editor.get(), &WebViewWrapper::textDidChange);
        m_editor->setText(text);
        QCOMPARE(hook(*m_editor, "testProbe").value("value").toString(), text);
        // A text from Quillo is no edit.
        QCOMPARE(edits.count(), 0);
    }

    // The page's text box reads as the plain editor's does, never as the reply panel around it
    // ("Reply"): a reader would say the panel's name twice.
    void textBoxIsNamedAsTheEditor()
    {
        PlainTextEditorView plain;
        const QString name =
            QAccessible::queryAccessibleInterface(plain.findChild<QPlainTextEdit*>())->text(QAccessible::Name);
        QCOMPARE(name, QString("Reply text"));
        QCOMPARE(hook(*m_editor, "testProbe").value("editorName").toString(), name);
    }

    void editsAndCopyComeBack()
    {
        m_editor->setText("Dear Anna");
        QSignalSpy edits(m_editor.get(), &WebViewWrapper::textDidChange);
        QSignalSpy copies(m_editor.get(), &WebViewWrapper::copyText);
        hook(*m_editor, "testInput", "Dear Anna, thanks");
        hook(*m_editor, "testInput", "Dear Anna, thanks"); // an input that changes nothing posts nothing
        QTRY_COMPARE(edits.count(), 1);
        QCOMPARE(edits.first().first().toString(), QString("Dear Anna, thanks"));
        QCOMPARE(m_editor->text(), QString("Dear Anna, thanks"));
        const QJsonObject shown = hook(*m_editor, "testClickCopy");
        QCOMPARE(shown.value("buttonText").toString(), QString("Copied!"));
        QTRY_COMPARE(copies.count(), 1);
        QCOMPARE(copies.first().first().toString(), QString("Dear Anna, thanks"));
    }

    // The editor fills the window above its copy button, which never covers the text; it follows
    // the view's size, and a long reply scrolls.
    void editorFillsItsAreaAndScrolls_data()
    {
        QTest::addColumn<QSize>("size");
        // The smallest that holds the text's padding and the button's row; the editor shows only
        // at the reply's size now, never at the smaller one of the wait.
        QTest::newRow("small") << QSize(376, 72);
        QTest::newRow("reply size") << QSize(376, 142);
        QTest::newRow("larger panel") << QSize(500, 300);
    }
    void editorFillsItsAreaAndScrolls()
    {
        QFETCH(QSize, size);
        m_editor->resize(size);
        m_editor->setText(QString("line of the reply\n").repeated(60));
        const auto rect = [](const QJsonValue& v) {
            const QJsonArray a = v.toArray();
            return QRectF(a.at(0).toDouble(), a.at(1).toDouble(), a.at(2).toDouble(), a.at(3).toDouble());
        };
        // The page lays itself out again on the window's resize event, a moment after the resize.
        QJsonObject shown;
        QVERIFY(QTest::qWaitFor(
            [&] {
            shown = hook(*m_editor, "testProbe");
            const QJsonArray window = shown.value("window").toArray();
            return window.at(0).toInt() == size.width() && window.at(1).toInt() == size.height()
                && rect(shown.value("editorRect")).width() == size.width();
            },
            10000));
        const QRectF editor = rect(shown.value("editorRect"));
        const QRectF button = rect(shown.value("buttonRect"));
        QVERIFY2(!editor.intersects(button),
            qPrintable(QString("editor bottom %1, button top %2").arg(editor.bottom()).arg(button.top())));
        QCOMPARE(editor.width(), qreal(size.width()));
        QVERIFY(editor.top() <= 0.5);
        QVERIFY2(button.bottom() <= size.height() && size.height() - button.bottom() <= 12,
            qPrintable(QString::number(button.bottom())));
        QVERIFY2(button.top() - editor.bottom() <= 12, "the text leaves a gap above the button");
        const QJsonArray scroll = shown.value("scroll").toArray();
        QVERIFY(scroll.at(0).toInt() > scroll.at(1).toInt()); // more text than room
        QCOMPARE(shown.value("overflowY").toString(), QString("auto"));
    }

    // Escape and Tab past the page's ends reach Quillo: the picker closes, or its next control
    // takes the keyboard; inside the page Tab goes from the text to the copy button as usual.
    void pageKeysReachThePicker_data()
    {
        QTest::addColumn<QString>("key");     // "<element id> <key> [shift]"
        QTest::addColumn<QString>("message"); // what Quillo hears; empty: nothing
        QTest::addColumn<bool>("forward");
        QTest::newRow("Escape in the text") << "editor Escape"
                                            << "escape" << false;
        QTest::newRow("Escape on the button") << "copyButton Escape"
                                              << "escape" << false;
        QTest::newRow("Tab past the button") << "copyButton Tab"
                                             << "focusOut" << true;
        QTest::newRow("Shift+Tab before the text") << "editor Tab shift"
                                                   << "focusOut" << false;
        QTest::newRow("Tab in the text stays in the page") << "editor Tab"
                                                           << "" << false;
        QTest::newRow("Shift+Tab on the button stays") << "copyButton Tab shift"
                                                       << "" << false;
    }
    void pageKeysReachThePicker()
    {
        QFETCH(QString, key);
        QFETCH(QString, message);
        QFETCH(bool, forward);
        QList<QJsonObject> heard;
        QSignalSpy escapes(m_editor.get(), &TextEditorView::escapePressed);
        const QMetaObject::Connection connection = connect(m_editor.get(), &WebViewWrapper::messageReceived, this,
            [&](const QJsonObject& m) {
            if (m.value("type") != "testResult")
                heard << m;
        });
        hook(*m_editor, "testKey", key);
        hook(*m_editor, "testProbe"); // after the page's answer to the key, if any
        disconnect(connection);
        if (message.isEmpty()) {
            QVERIFY(heard.isEmpty());
            return;
        }
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.first().value("type").toString(), message);
        if (message == "focusOut")
            QCOMPARE(heard.first().value("forward").toBool(), forward);
        QCOMPARE(escapes.count(), message == "escape" ? 1 : 0);
    }

    // After the page handed the keyboard back, keys that still reach it (the pointer over it)
    // are the picker's: they come back as keys, and the page does nothing with them.
    void keysAfterHandingBackGoToThePicker()
    {
        QList<QJsonObject> heard;
        const QMetaObject::Connection connection = connect(m_editor.get(), &WebViewWrapper::messageReceived, this,
            [&](const QJsonObject& m) {
            if (m.value("type") != "testResult")
                heard << m;
        });
        hook(*m_editor, "testKey", "copyButton Tab");
        QVERIFY(QTest::qWaitFor([&] { return !heard.isEmpty(); }, 5000)); // the keyboard went back
        heard.clear();
        // A key the page gets now, as X delivers it to the window under the pointer.
        hook(*m_editor, "testKeyRaw", "Tab shift");
        disconnect(connection);
        QCOMPARE(heard.size(), 1);
        QCOMPARE(heard.first().value("type").toString(), QString("key"));
        QCOMPARE(heard.first().value("key").toString(), QString("Tab"));
        QCOMPARE(heard.first().value("shift").toBool(), true);
    }

    // The helper answers a size report once a frame drawn at that size shows the copy button
    // where the layout put it: a frame still laid out at the earlier size does not count.
    void drawnFrameIsTheLaidOutOne_data()
    {
        QTest::addColumn<QRect>("drawn"); // where the picture shows the button; empty: nowhere
        QTest::addColumn<bool>("counts");
        const QRect laidOut(194, 94, 170, 32);
        QTest::newRow("at its place") << laidOut << true;
        QTest::newRow("at the earlier size's place") << QRect(40, 2, 170, 32) << false;
        QTest::newRow("a few pixels off") << laidOut.translated(3, 0) << false;
        QTest::newRow("a few pixels higher") << laidOut.translated(0, -3) << false;
        QTest::newRow("smaller, inside it") << laidOut.adjusted(4, 4, -4, -4) << false;
        QTest::newRow("no button drawn yet") << QRect() << false;
    }

    void drawnFrameIsTheLaidOutOne()
    {
        QFETCH(QRect, drawn);
        QFETCH(bool, counts);
        const QColor blue(10, 132, 255);
        QImage frame(376, 138, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(blue);
        if (!drawn.isEmpty())
            painter.drawRoundedRect(drawn, 8, 8);
        painter.end();
        QCOMPARE(framePutsButtonAt(frame, QRectF(193.6, 94, 170.4, 32), blue), counts);
        // The same at twice the pixels.
        QImage doubled = frame.scaled(frame.size() * 2);
        doubled.setDevicePixelRatio(2);
        QCOMPARE(framePutsButtonAt(doubled, QRectF(193.6, 94, 170.4, 32), blue), counts);
    }

    void sizeReportIsAnswered()
    {
        QJsonObject answer;
        QMetaObject::Connection connection = connect(m_editor.get(), &WebViewWrapper::messageReceived, this,
            [&](const QJsonObject& message) {
            if (message.value("type") == "sized")
                answer = message;
        });
        m_editor->sendMessage({{"type", "size"}, {"w", 376}, {"h", 150}, {"report", true}});
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), 10000);
        disconnect(connection);
        QCOMPARE(answer.value("w").toInt(), 376);
        QCOMPARE(answer.value("h").toInt(), 150);
    }

    void pageNeverNavigatesAway()
    {
        const QString before = hook(*m_editor, "testProbe").value("url").toString();
        QCOMPARE(before, QString("qrc:/editor/editor.html"));
        hook(*m_editor, "testNavigate", "https://example.com/");
        QCOMPARE(hook(*m_editor, "testProbe").value("url").toString(), before);
    }

    void helperEndsWithTheView()
    {
        auto editor = startEditor();
        QVERIFY(editor->isLoaded());
        const qint64 pid = editor->helperProcessId();
        QVERIFY(pid > 0);
        editor.reset();
        QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(pid), 0) != 0, 10000);
    }

    void missingHelperFallsBackToPlainEditor()
    {
        const QByteArray configured = qgetenv("QUILLO_EDITOR");
        qputenv("QUILLO_EDITOR", "/nonexistent/quillo-editor");
        GeneratedTextPreview preview(GeneratedTextPreview::defaultEditorFactory(nullptr));
        qputenv("QUILLO_EDITOR", configured);
        preview.setText("kept");
        QTRY_VERIFY(qobject_cast<PlainTextEditorView*>(preview.editor()));
        preview.setLoading(false);
        QCOMPARE(preview.text(), QString("kept"));
    }
};

QTEST_MAIN(TestWebEditor)
#include "tst_webeditor.moc"
