/*
 * Checks how the dictation display chooses its face from the view model's flags, and how it runs
 * its close sequence. There are three concerns: the order of precedence between faces, the fact
 * that showing the display never opens an audio input, and how long a close takes for a message
 * compared with a paste. Each test builds a view model over a fresh fake platform, then a view
 * over that model. Most tests first pass start-up through `leaveStartUp`, because until a start
 * has been tried the display stays on `Initializing`. Fast timings apply throughout, except in the
 * timing test, which swaps in the product timings and restores the fast ones when it ends.
 */
#include "Timings.h"
#include "TemporaryDefaults.h"
#include "DictationFakes.h"
#include "TranscriptionView.h"
#include "TranscriptionViewModel.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

using Face = TranscriptionView::Face;
// Registers `Face` with the meta-type system so that `addColumn` and `QFETCH` can carry it in data
// tables.
Q_DECLARE_METATYPE(Face)

// Which face the dictation display shows for a view-model state, and its close sequence. The display
// only shows: its owner starts the recording.
class TestTranscriptionView : public QObject {
    Q_OBJECT

    TemporaryDefaults m_defaults;
    // Recreated by `init()` before every test function and every data row, so device flags and
    // input counts start fresh each time; the zero-inputs check relies on this.
    std::unique_ptr<FakePlatform> m_platform;

    // A view model past its start-up: the start was tried (without a microphone) and its error cleared.
    void leaveStartUp(TranscriptionViewModel& viewModel)
    {
        // With no device, the start attempt fails instead of opening an input, yet the view model
        // still leaves its initializing state.
        m_platform->fakeAudioInputs().hasDevice = false;
        viewModel.startRecording();
        QVERIFY(!viewModel.isInitializing());
        // The failed start leaves an error behind, and a message outranks every face except
        // `Initializing`; it must be cleared before the flags under test are applied.
        viewModel.setErrorMessage(std::nullopt);
    }

private slots:
    void initTestCase()
    {
        // Keeps the timer-driven close sequences short so that the `QTRY_` waits end quickly.
        Timings::setCurrent(Timings::fast());
        qputenv("QUILLO_BACKEND_URL", "http://127.0.0.1:9"); // nothing listens: the socket never connects
    }
    void init() { m_platform = std::make_unique<FakePlatform>(); }

    // Each row sets flags that, at a lower precedence, would pick another face. For example, in
    // the first row `started` is false, so `leaveStartUp` is skipped, and the face stays
    // `Initializing` even though recording, processing, hide and the message "x" are all set.
    void faces_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<bool>("processing");
        QTest::addColumn<bool>("hide");
        QTest::addColumn<QString>("message");
        QTest::addColumn<Face>("face");
        QTest::newRow("start-up outranks everything") << false << true << true << true << "x" << Face::Initializing;
        QTest::newRow("recording") << true << true << false << false << "" << Face::Recording;
        QTest::newRow("processing outranks recording") << true << true << true << false << "" << Face::Processing;
        QTest::newRow("a message outranks processing")
            << true << false << true << true << "Server connection unstable." << Face::Message;
        QTest::newRow("asked to close after a paste") << true << false << false << true << "" << Face::Pasted;
        QTest::newRow("finished") << true << false << false << false << "" << Face::Empty;
    }

    void faces()
    {
        QFETCH(bool, started);
        QFETCH(bool, recording);
        QFETCH(bool, processing);
        QFETCH(bool, hide);
        QFETCH(QString, message);
        QFETCH(Face, face);
        // The view keeps a pointer to this model; locals are destroyed in reverse order, so the
        // view goes first.
        TranscriptionViewModel viewModel(VoiceTest::services(*m_platform));
        TranscriptionView view(&viewModel);
        view.show();
        if (started)
            leaveStartUp(viewModel);
        // The face is compared right after the setters, with no event processing in between, so
        // the view has to follow each change synchronously.
        viewModel.setRecording(recording);
        viewModel.setProcessing(processing);
        viewModel.setShouldHideWindow(hide);
        if (!message.isEmpty())
            viewModel.setErrorMessage(message);
        QCOMPARE(view.face(), face);
    }

    void showingDoesNotStartTheRecording()
    {
        TranscriptionViewModel viewModel(VoiceTest::services(*m_platform));
        TranscriptionView view(&viewModel);
        view.show();
        QCoreApplication::processEvents(); // whatever showing it queued has run
        QVERIFY(!viewModel.isRecording());
        // Counts inputs ever created, not only active ones; zero shows that showing the view did
        // not even try to open a microphone.
        QCOMPARE(m_platform->fakeAudioInputs().created.size(), 0);
        QCOMPARE(view.face(), Face::Initializing);

        viewModel.startRecording(); // its owner starts it; the display follows
        QCOMPARE(view.face(), Face::Recording);
        QCOMPARE(m_platform->fakeAudioInputs().activeCount(), 1);
        viewModel.stopRecording();
    }

    // Raising the hide flag twice, with a drop in between, must produce two complete close
    // sequences. Each sequence ends by lowering the flag, emptying the transcript and zeroing the
    // audio level.
    void eachRiseOfTheCloseFlagRunsOneFullCloseSequence()
    {
        TranscriptionViewModel viewModel(VoiceTest::services(*m_platform));
        TranscriptionView view(&viewModel);
        view.show();
        leaveStartUp(viewModel);
        QSignalSpy closes(&view, &TranscriptionView::closeRequested);
        viewModel.setTranscriptText("words");
        viewModel.setAudioLevel(0.5f);
        viewModel.setShouldHideWindow(true);
        viewModel.setShouldHideWindow(false); // dropping the flag does not stop the first sequence
        viewModel.setShouldHideWindow(true);
        // The sequences run on timers, so the test waits for both `closeRequested` signals instead
        // of checking immediately.
        QTRY_COMPARE(closes.count(), 2);
        QTRY_VERIFY(!viewModel.shouldHideWindow());
        QCOMPARE(viewModel.transcriptText(), QString());
        QCOMPARE(viewModel.audioLevel(), 0.0f);
    }

    // A failed dictation's message stays as long as a notice of the same words does (long enough
    // to read it, longer for a longer text); "Pasted!" goes by quickly.
    void aMessageStaysAsLongAsANotice_data()
    {
        QTest::addColumn<QString>("message");
        QTest::newRow("pasted") << QString();
        QTest::newRow("short") << "No speech was recognised.";
        QTest::newRow("long") << QString("Transcription error: ") + QString(120, QLatin1Char('x'));
    }
    // `closing` carries, as its first argument, how many milliseconds the face stays on screen
    // before closing. With no message this is the fixed close delay; otherwise it comes from the
    // message length and is never below `noticeMs`.
    void aMessageStaysAsLongAsANotice()
    {
        QFETCH(QString, message);
        const Timings product;
        Timings::setCurrent(product);
        // A failed `QCOMPARE` returns from the test function early; the guard still restores the
        // fast timings for the tests that follow.
        const auto fast = qScopeGuard([] { Timings::setCurrent(Timings::fast()); });
        TranscriptionViewModel viewModel(VoiceTest::services(*m_platform));
        TranscriptionView view(&viewModel);
        view.show();
        leaveStartUp(viewModel);
        QSignalSpy closing(&view, &TranscriptionView::closing);
        if (!message.isEmpty())
            viewModel.setErrorMessage(message);
        viewModel.setShouldHideWindow(true);
        // Checked without waiting: raising the flag emits `closing` at once.
        QCOMPARE(closing.count(), 1);
        const int shownMs = closing[0][0].toInt();
        if (message.isEmpty()) {
            QCOMPARE(shownMs, product.dictationHudCloseDelayMs);
        } else {
            QCOMPARE(shownMs, product.noticeShownMs(message.size()));
            QVERIFY(shownMs >= product.noticeMs);
        }
    }
};

// Needs a full `QApplication` because the view is a widget that is shown.
QTEST_MAIN(TestTranscriptionView)
#include "tst_transcriptionview.moc"
