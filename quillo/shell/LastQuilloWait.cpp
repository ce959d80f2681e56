#include "LastQuilloWait.h"
#include "Logging.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QScreen>
#include <QEventLoop>
#include <QLabel>
#include <QLoggingCategory>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int kIconSide = 48;
}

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
            const QIcon icon(QStringLiteral(":/icons/quillo.svg"));
            m_window->setWindowIcon(icon);
            auto* layout = new QHBoxLayout(m_window.get());
            layout->setContentsMargins(24, 20, 24, 20);
            layout->setSpacing(16);
            auto* logo = new QLabel(m_window.get());
            logo->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), m_window->devicePixelRatioF()));
            logo->setFixedSize(kIconSide, kIconSide);
            layout->addWidget(logo);
            layout->addWidget(new QLabel(QStringLiteral("Waiting for the last Quillo to close…"), m_window.get()));
            // A fixed size, in the middle of the screen: nothing in it changes while it shows.
            m_window->setFixedSize(m_window->sizeHint());
            if (const QScreen* screen = QGuiApplication::primaryScreen()) {
                QRect placed(QPoint(0, 0), m_window->size());
                placed.moveCenter(screen->availableGeometry().center());
                m_window->move(placed.topLeft());
            }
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
