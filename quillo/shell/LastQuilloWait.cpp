#include "LastQuilloWait.h"
#include "Logging.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QScreen>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int kIconSide = 48;

// No title bar: a window manager would offer to maximise a window of a fixed size. Its one
// button, "Cancel", gives the start up, as does closing it in any other way (the window manager's
// close key) and Escape.
class WaitWindow final : public QWidget {
public:
    explicit WaitWindow(std::function<void()> closed)
        : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_closed(std::move(closed))
    {
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        QWidget::closeEvent(event);
        m_closed();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier)
            close();
        else
            QWidget::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        // Without a title bar, an edge sets it off from what is behind it.
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    std::function<void()> m_closed;
};

} // namespace

LastQuilloWait::LastQuilloWait(MakeApplication makeApplication)
    : m_makeApplication(std::move(makeApplication))
{
}

LastQuilloWait::~LastQuilloWait() { end(); }

bool LastQuilloWait::pause(int ms)
{
    if (m_cancelled)
        return false;
    if (!m_started) {
        m_started = true;
        qCInfo(lcMain) << "Waiting for the last Quillo to close";
        m_application = m_makeApplication();
        if (m_application) {
            // It says why nothing else shows yet and goes by itself; closing it gives the start up.
            m_window = std::make_unique<WaitWindow>([this] {
                m_cancelled = true;
                if (m_loop)
                    m_loop->quit();
            });
            m_window->setWindowTitle(QStringLiteral("Quillo"));
            const QIcon icon(QStringLiteral(":/icons/quillo.svg"));
            m_window->setWindowIcon(icon);
            auto* column = new QVBoxLayout(m_window.get());
            column->setContentsMargins(24, 20, 24, 16);
            column->setSpacing(12);
            auto* layout = new QHBoxLayout;
            layout->setSpacing(16);
            auto* logo = new QLabel(m_window.get());
            logo->setPixmap(icon.pixmap(QSize(kIconSide, kIconSide), m_window->devicePixelRatioF()));
            logo->setFixedSize(kIconSide, kIconSide);
            layout->addWidget(logo);
            layout->addWidget(new QLabel(QStringLiteral("Waiting for the last Quillo to close…"), m_window.get()));
            column->addLayout(layout);
            auto* cancel = new QPushButton(QStringLiteral("Cancel"), m_window.get());
            QObject::connect(cancel, &QPushButton::clicked, m_window.get(), &QWidget::close);
            column->addWidget(cancel, 0, Qt::AlignRight);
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
        return true;
    }
    QEventLoop loop;
    m_loop = &loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    if (!m_cancelled)
        loop.exec();
    m_loop = nullptr;
    return !m_cancelled;
}

std::unique_ptr<QApplication> LastQuilloWait::end()
{
    if (m_window) {
        m_window.reset();
        if (!m_cancelled)
            qCInfo(lcMain) << "The wait for the last Quillo is over";
    }
    return std::move(m_application);
}
