#pragma once

#include "AudioInput.h"

#include <QProcess>
#include <QTimer>

// Watches the microphone through the quillo-audio-probe helper (QUILLO_AUDIO_PROBE, else beside
// the executable or with the installed helpers), which reports a line whenever devices change.
// The helper ends when the watch is destroyed, and is stopped earlier when it misses its deadline
// or writes more than reports take (its output is bounded).
class ProcessInputDeviceWatch final : public InputDeviceWatch {
    Q_OBJECT
public:
    explicit ProcessInputDeviceWatch(QObject* parent = nullptr);
    ~ProcessInputDeviceWatch() override;

    // One report line of the helper; Unknown when it cannot be read.
    static InputDeviceReport parseReport(const QByteArray& line);

private:
    void readReports();
    void unknown(const QString& reason);
    void stopHelper();

    QProcess* m_process; // outlives the watch until the helper has exited (never waited for)
    QTimer m_deadline;
    qint64 m_outputBytes = 0;
    bool m_reported = false;
};
