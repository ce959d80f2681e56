#pragma once

#include "AudioInput.h"

#include <QProcess>
#include <QTimer>

#include <optional>

// Watches the microphone through the quillo-audio-probe helper (QUILLO_AUDIO_PROBE, else beside
// the executable or with the installed helpers), which reports a line whenever devices change.
// The helper ends when the watch is destroyed, and is stopped earlier when it misses its deadline
// or writes more than reports take (its output is bounded). Reports are coalesced: of the lines
// read at once only the last counts, a repeat of the last report given is dropped, and a change
// comes at most once per interval (the latest one), since each makes the page redraw and speak.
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
    void offer(const InputDeviceReport& report);
    void givePending();

    QProcess* m_process; // outlives the watch until the helper has exited (never waited for)
    QTimer m_deadline;
    QTimer m_interval; // runs from the last report given; changes meanwhile wait for it
    std::optional<InputDeviceReport> m_given;
    std::optional<InputDeviceReport> m_pending;
    qint64 m_outputBytes = 0;
    bool m_reported = false;
};
