#include "WelcomeStep.h"

#include "Analytics.h"
#include "FirefliesView.h"
#include "OnboardingButton.h"
#include "OnboardingServices.h"
#include "OnboardingStyle.h"
#include "SettingsKeys.h"
#include "UserDefaults.h"
#include "ViewKit.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

namespace {

// Drawn straight from the SVG: a QIcon made for each window would leave its pixmap in the
// application-wide pixmap cache under a new key at every opening of the walk-through.
QPixmap logoPixmap(QSize size, qreal ratio)
{
    // The shell bundles the logo; without it (a test) the application's icon stands in.
    const QString logoFile = QStringLiteral(":/icons/quillo.svg");
    if (!QFile::exists(logoFile))
        return QApplication::windowIcon().pixmap(size, ratio);
    QSvgRenderer renderer(logoFile);
    renderer.setAspectRatioMode(Qt::KeepAspectRatio);
    QPixmap pixmap(size * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    return pixmap;
}

// The particles (140 square, 20 px above the logo's centre) behind the 90 px logo.
QWidget* makeLogo(FirefliesView*& particles)
{
    auto* logo = new QWidget;
    logo->setFixedSize(140, 150);
    particles = new FirefliesView(logo);
    particles->setGeometry(0, 0, 140, 140);
    auto* image = new QLabel(logo);
    image->setGeometry(25, 45, 90, 90);
    image->setPixmap(logoPixmap(QSize(90, 90), logo->devicePixelRatioF()));
    image->setAlignment(Qt::AlignCenter);
    image->setAccessibleName(QObject::tr("Quillo logo"));
    return logo;
}

} // namespace

WelcomeStep::WelcomeStep(OnboardingServices& services, QWidget* parent)
    : OnboardingStepView(parent)
    , m_services(services)
{
    setObjectName(QStringLiteral("welcomeStep"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_dontShow = new QPushButton(tr("Don't show again"));
    m_dontShow->setObjectName(QStringLiteral("dontShowAgain"));
    m_dontShow->setAccessibleName(tr("Don't show again"));
    m_dontShow->setCursor(Qt::PointingHandCursor);
    m_dontShow->setFont(ViewKit::systemFont(12));
    m_dontShow->setStyleSheet(QStringLiteral(
        "QPushButton { color: rgba(255,255,255,102); background: rgba(255,255,255,13); border: 1px solid transparent;"
        " border-radius: 8px; padding: 6px 12px; outline: none; }"
        "QPushButton:hover { color: rgba(255,255,255,204); background: rgba(255,255,255,26); }"
        "QPushButton:focus { color: rgba(255,255,255,204); }"));
    auto* corner = new QHBoxLayout;
    corner->setContentsMargins(0, 16, 16, 0);
    corner->addStretch();
    corner->addWidget(m_dontShow);
    column->addLayout(corner);
    column->addStretch();

    column->addWidget(makeLogo(m_particles), 0, Qt::AlignHCenter);
    column->addWidget(OnboardingStyle::label(tr("Welcome to"), ViewKit::fontBodyLarge(), 0.3));
    column->addWidget(OnboardingStyle::label(tr("Quillo AI"), ViewKit::fontSuperTitle()));
    column->addStretch();

    m_start = new OnboardingButton(tr("Let's go!"), QString(), QColor(255, 255, 255, 26));
    m_start->setObjectName(QStringLiteral("letsGo"));
    m_start->setAccessibleName(tr("Let's go!"));
    column->addWidget(m_start);

    connect(m_start, &QAbstractButton::clicked, this, [this] {
        m_services.analytics.capture(QStringLiteral("Onboarding started"));
        moveToNextStep();
    });
    connect(m_dontShow, &QAbstractButton::clicked, this, &WelcomeStep::dontShowAgain);
    m_particles->setVisible(false);
}

void WelcomeStep::activeChanged(bool active)
{
    // The particles cost a frame every 16 ms: only the page on screen runs them.
    m_particles->setVisible(active);
}

void WelcomeStep::dontShowAgain()
{
    // Nothing else changes: the next onboarding opened from the menu resumes where this one was.
    m_services.defaults.setBool(SettingsKeys::hasCompletedOnboarding, true);
    window()->close();
}
