#include "FakeAudioInput.h"
#include "DeepgramTap.h"

#include <QTest>

// The tap must hand on the device's samples in exact 2048-frame buffers, whatever pieces they come
// in, with the remainder available as the tail: nothing padded, cut, dropped or repeated.
class TestDeepgramTap : public QObject {
    Q_OBJECT

    static QByteArray counting(qsizetype bytes)
    {
        QByteArray data(bytes, Qt::Uninitialized);
        for (qsizetype i = 0; i < bytes; ++i)
            data[i] = char((i * 7 + i / 251) & 0xff);
        return data;
    }

private slots:
    void rechunksLosslessly_data()
    {
        QTest::addColumn<QList<int>>("pieces"); // piece sizes, cycled until `total` bytes are fed
        QTest::addColumn<int>("total");
        QTest::newRow("pull-mode reads of 4800 bytes") << QList<int>{4800} << 96000 * 2;
        QTest::newRow("tiny unaligned writes") << QList<int>{2, 37, 200, 3, 151} << 30011;
        QTest::newRow("exact buffers") << QList<int>{4096} << 4096 * 5;
        QTest::newRow("one piece of several buffers and a tail") << QList<int>{4096 * 3 + 1000} << 4096 * 3 + 1000;
        QTest::newRow("less than one buffer") << QList<int>{1000} << 1000;
    }

    void rechunksLosslessly()
    {
        QFETCH(QList<int>, pieces);
        QFETCH(int, total);
        FakeAudioInput input;
        QString error;
        QVERIFY(input.start(&error));
        QList<QByteArray> buffers;
        DeepgramTap tap([&](const QByteArray& buffer) { buffers << buffer; }, 2048, &input);
        tap.start();
        tap.start(); // installed once

        const QByteArray fed = counting(total);
        for (qsizetype offset = 0, i = 0; offset < fed.size(); ++i) {
            const qsizetype size = std::min<qsizetype>(pieces[i % pieces.size()], fed.size() - offset);
            input.feed(fed.mid(offset, size));
            offset += size;
        }
        const QByteArray tail = tap.takeTail();

        QByteArray joined;
        for (const QByteArray& buffer : std::as_const(buffers)) {
            QCOMPARE(buffer.size(), 4096);
            joined += buffer;
        }
        QCOMPARE(buffers.size(), total / 4096);
        QCOMPARE(tail.size(), (total % 4096) & ~1);
        QCOMPARE(joined + tail, fed.left(joined.size() + tail.size()));
        QCOMPARE(tap.bytesReceived(), qint64(total));
    }

    void deliversOnlyWhileInstalledOnItsInput()
    {
        FakeAudioInput first;
        FakeAudioInput second;
        QString error;
        QVERIFY(first.start(&error) && second.start(&error));
        int buffers = 0;
        DeepgramTap tap([&](const QByteArray&) { ++buffers; }, 2048, &first);
        first.feed(QByteArray(4096, 1));
        QCOMPARE(buffers, 0); // not started yet

        tap.start();
        first.feed(QByteArray(4096, 1));
        QCOMPARE(buffers, 1);

        tap.setInput(&second); // a started tap moves to the new input
        first.feed(QByteArray(4096, 1));
        second.feed(QByteArray(4096, 1));
        QCOMPARE(buffers, 2);

        tap.removeTap();
        second.feed(QByteArray(4096, 1));
        QCOMPARE(buffers, 2);
        QVERIFY(!tap.isStarted());
    }

    // A handler that removes the tap (a session stopped by its first buffer) gets no more buffers
    // of the same delivery.
    void removalInsideTheHandlerStopsTheDelivery()
    {
        FakeAudioInput input;
        QString error;
        QVERIFY(input.start(&error));
        int buffers = 0;
        DeepgramTap* self = nullptr;
        DeepgramTap tap(
            [&](const QByteArray&) {
            ++buffers;
            self->removeTap();
            },
            2048, &input);
        self = &tap;
        tap.start();
        input.feed(QByteArray(4096 * 3, 1));
        QCOMPARE(buffers, 1);
    }
};

QTEST_GUILESS_MAIN(TestDeepgramTap)
#include "tst_deepgramtap.moc"
