/*
 * Gives the offscreen Qt platform a screen of a chosen size. It writes a one-screen JSON config
 * into the temporary folder and points QT_QPA_PLATFORM at it with `configfile=`, which the
 * platform reads when QApplication starts. The macro does this before making the application and
 * runs the test object with qExec. It returns 2 when the config cannot be set up.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

// Gives the offscreen platform one screen of width x height device pixels (its own is 800 x 600).
// Call before the application object is made; `dir` must outlive it.
inline bool useOffscreenScreen(const QTemporaryDir& dir, int width, int height)
{
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    // The caller treats false as a failed setup; the macro then exits with 2.
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // For example, (dir, 1920, 1080) writes "width": 1920, "height": 1080. logicalDpi matches
    // logicalBaseDpi, so the screen asks for no extra scaling.
    file.write(QStringLiteral(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": %1, "height": %2,
        "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                   .arg(width)
                   .arg(height)
                   .toUtf8());
    // Closing flushes the file to disk before the platform plugin opens it.
    file.close();
    // This overwrites any platform already set in the environment, so the process always uses this
    // offscreen screen.
    return qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
}

// QTEST_MAIN with the offscreen screen of that size.
#define QUILLO_TEST_MAIN_WITH_SCREEN(TestObject, width, height)                                                        \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        QTemporaryDir dir;                                                                                             \
        if (!useOffscreenScreen(dir, width, height))                                                                   \
            return 2;                                                                                                  \
        QApplication app(argc, argv);                                                                                  \
        TestObject test;                                                                                               \
        return QTest::qExec(&test, argc, argv);                                                                        \
    }
