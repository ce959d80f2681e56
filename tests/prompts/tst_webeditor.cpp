#include "Timings.h"
#include "GeneratedTextPreview.h"
#include "PlainTextEditorView.h"
#include "WebViewWrapper.h"

#include <QApplication>
#include <QJsonObject>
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
        GeneratedTextPreview preview(GeneratedTextPreview::defaultEditorFactory());
        qputenv("QUILLO_EDITOR", configured);
        preview.setText("kept");
        QTRY_VERIFY(qobject_cast<PlainTextEditorView*>(preview.editor()));
        preview.setLoading(false);
        QCOMPARE(preview.text(), QString("kept"));
    }
};

QTEST_MAIN(TestWebEditor)
#include "tst_webeditor.moc"
