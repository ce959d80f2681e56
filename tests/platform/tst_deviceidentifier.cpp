/*
 * Checks that deviceIdentifier turns the id from FakeMachineId into a stable 32-character string
 * that hides the raw id, ignores surrounding whitespace, and gives no value for a blank or absent
 * id.
 */
#include "FakePlatform.h"
#include "DeviceIdentifier.h"

#include <QTest>

class TestDeviceIdentifier : public QObject {
    Q_OBJECT

private slots:
    void derivedFromTheMachineId_data()
    {
        // The raw id travels as a QVariant, so that an invalid one can mean no id at all.
        QTest::addColumn<QVariant>("raw");
        QTest::addColumn<bool>("present");
        QTest::newRow("plain") << QVariant(QByteArray("4c4c4544004d3510")) << true;
        QTest::newRow("surrounding blanks") << QVariant(QByteArray("  4c4c4544004d3510\n")) << true;
        QTest::newRow("blank") << QVariant(QByteArray(" \n")) << false;
        QTest::newRow("missing") << QVariant() << false;
    }

    void derivedFromTheMachineId()
    {
        QFETCH(QVariant, raw);
        QFETCH(bool, present);
        FakeMachineId machine;
        machine.id = raw.isValid() ? std::optional<QByteArray>(raw.toByteArray()) : std::nullopt;
        const std::optional<QString> id = deviceIdentifier(machine);
        QCOMPARE(id.has_value(), present);
        if (!present)
            return;
        FakeMachineId same;
        same.id = QByteArray("4c4c4544004d3510");
        QCOMPARE(id, deviceIdentifier(same));                    // blanks do not change the identity
        // The first eight characters of the raw id must not appear in any letter case.
        QVERIFY(!id->contains("4c4c4544", Qt::CaseInsensitive)); // never the raw id
        QCOMPARE(id->size(), 32);
    }

    void differentMachinesDiffer()
    {
        FakeMachineId a, b;
        a.id = QByteArray("aaaa");
        b.id = QByteArray("aaab");
        // Ids that differ only in their last character still give different identifiers.
        QVERIFY(deviceIdentifier(a) != deviceIdentifier(b));
    }
};

QTEST_GUILESS_MAIN(TestDeviceIdentifier)
#include "tst_deviceidentifier.moc"
