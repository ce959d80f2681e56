#include "LastQuilloWait.h"
#include "Logging.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

LastQuilloWait::LastQuilloWait(MakeApplication makeApplication)
    : m_makeApplication(std::move(makeApplication))
{
}

LastQuilloWait::~LastQuilloWait() { end(); }

void LastQuilloWait::pause(int ms)
{
    if (!m_started) {
        m_started = true;
        qCInfo(lcMain) << "Waiting for the last Quillo to close";
        m_application = m_makeApplication();
        if (m_application) {
            // Nothing to answer: it only says why nothing else shows yet, and goes by itself.
            m_window = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::WindowStaysOnTopHint);
            m_window->setWindowTitle(QStringLiteral("Quillo"));
            auto* layout = new QVBoxLayout(m_window.get());
            layout->setContentsMargins(24, 20, 24, 20);
            layout->addWidget(new QLabel(QStringLiteral("Waiting for the last Quillo to close…"), m_window.get()));
            m_window->show();
        }
    }
    if (!m_window) {
        QThread::msleep(ulong(ms));
        return;
    }
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

std::unique_ptr<QApplication> LastQuilloWait::end()
{
    if (m_window) {
        m_window.reset();
        qCInfo(lcMain) << "The wait for the last Quillo is over";
    }
    return std::move(m_application);
}
