#include "ProcessInputDeviceWatch.h"

#include "AppConfig.h"
#include "Logging.h"
#include "Timings.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

namespace {

// A report is a short JSON line; a helper that writes more without ending a line, or far more
// than reports of device changes add up to, is broken and is stopped.
constexpr qint64 kMaxLineBytes = 4096;
constexpr qint64 kMaxOutputBytes = 1024 * 1024;
// Devices rarely change more often than this; a helper that says more is heard at this pace.
constexpr int kReportIntervalMs = 1000;

QString probePath()
{
    const QString configured = qEnvironmentVariable("QUILLO_AUDIO_PROBE");
    return configured.isEmpty() ? AppConfig::helperExecutable(QStringLiteral("quillo-audio-probe")) : configured;
}

} // namespace

ProcessInputDeviceWatch::ProcessInputDeviceWatch(QObject* parent)
    : InputDeviceWatch(parent)
    , m_process(new QProcess)
{
    m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &ProcessInputDeviceWatch::readReports);
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            qCWarning(lcAudioInput) << "Cannot start the microphone probe:" << m_process->errorString();
            unknown(tr("Quillo could not look for a microphone."));
        }
    });
    connect(m_process, &QProcess::finished, this, [this] {
        if (!m_reported)
            unknown(tr("Quillo could not look for a microphone."));
    });
    m_interval.setSingleShot(true);
    connect(&m_interval, &QTimer::timeout, this, &ProcessInputDeviceWatch::givePending);
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        qCInfo(lcAudioInput) << "The sound server did not say in time which microphone there is";
        unknown(tr("The sound server did not answer."));
        stopHelper();
    });

    const QString program = probePath();
    if (program.isEmpty()) {
        qCWarning(lcAudioInput) << "The microphone probe is not installed";
        QTimer::singleShot(0, this, [this] { unknown(tr("Quillo could not look for a microphone.")); });
        return;
    }
    m_deadline.start(Timings::current().inputDeviceProbeDeadlineMs);
    m_process->start(program, {}, QIODevice::ReadWrite);
}

ProcessInputDeviceWatch::~ProcessInputDeviceWatch()
{
    m_process->disconnect(this);
    if (m_process->state() == QProcess::NotRunning) {
        delete m_process;
        return;
    }
    // Closing its input ends the helper; the kill covers one stuck in the sound server. The
    // process object goes once the exit is seen: QProcess's destructor would wait for it here.
    QObject::connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
    QObject::connect(m_process, &QProcess::errorOccurred, m_process,
        [process = m_process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            process->deleteLater();
    });
    m_process->closeWriteChannel();
    m_process->kill();
}

InputDeviceReport ProcessInputDeviceWatch::parseReport(const QByteArray& line)
{
    const QJsonObject answer = QJsonDocument::fromJson(line).object();
    const QString status = answer.value(QStringLiteral("status")).toString();
    InputDeviceReport report;
    report.deviceName = answer.value(QStringLiteral("device")).toString();
    if (status == QLatin1String("ready")) {
        report.status = InputDeviceReport::Status::Ready;
    } else if (status == QLatin1String("none")) {
        report.status = InputDeviceReport::Status::NoDevice;
    } else if (status == QLatin1String("cannotopen")) {
        report.status = InputDeviceReport::Status::CannotOpen;
        report.reason = tr("The microphone could not be opened. It may be in use by another program or muted "
                           "in the sound settings.");
    } else {
        report.status = InputDeviceReport::Status::Unknown;
        report.reason = tr("Quillo could not look for a microphone.");
    }
    return report;
}

void ProcessInputDeviceWatch::readReports()
{
    bool bounded = true;
    std::optional<InputDeviceReport> latest;
    while (bounded && m_process->canReadLine()) {
        const QByteArray line = m_process->readLine(kMaxLineBytes + 1);
        m_outputBytes += line.size();
        bounded = line.endsWith('\n') && m_outputBytes <= kMaxOutputBytes;
        if (bounded)
            latest = parseReport(line.trimmed());
    }
    if (latest) {
        m_reported = true;
        m_deadline.stop();
        offer(*latest);
    }
    if (bounded && m_process->bytesAvailable() <= kMaxLineBytes)
        return;
    qCWarning(lcAudioInput) << "The microphone probe writes more than its reports take; it is stopped";
    unknown(tr("Quillo could not look for a microphone."));
    stopHelper();
}

void ProcessInputDeviceWatch::offer(const InputDeviceReport& report)
{
    // Back to what was last given: the change in between is no longer news.
    m_pending.reset();
    if (m_given == report)
        return;
    m_pending = report;
    if (!m_interval.isActive())
        givePending();
}

void ProcessInputDeviceWatch::givePending()
{
    if (!m_pending)
        return;
    m_given = std::exchange(m_pending, std::nullopt);
    m_interval.start(kReportIntervalMs);
    qCInfo(lcAudioInput) << "Microphone probe: status" << int(m_given->status);
    emit reported(*m_given);
}

void ProcessInputDeviceWatch::stopHelper()
{
    // Nothing it says is read any more: drop what is buffered and end it. The exit is seen in
    // the event loop, never waited for here.
    m_process->disconnect(this);
    m_process->closeReadChannel(QProcess::StandardOutput);
    m_process->closeWriteChannel();
    if (m_process->state() != QProcess::NotRunning)
        m_process->kill();
}

void ProcessInputDeviceWatch::unknown(const QString& reason)
{
    if (m_reported)
        return;
    m_reported = true;
    m_deadline.stop();
    InputDeviceReport report;
    report.reason = reason;
    emit reported(report);
}
