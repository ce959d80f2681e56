/*
 * Tracks whether desktop accessibility is on and whether synthesized keys can be sent. It asks the
 * accessibility bus launcher for org.a11y.Status IsEnabled asynchronously, then follows its
 * PropertiesChanged signals, and asks again whenever the launcher registers anew. m_signals counts
 * change signals so that a reply to an older question is dropped. Callbacks queued by
 * whenAccessibilityKnown run on the first answer, signal or deadline, whichever comes first. Trust
 * also needs the XTest extension on an xcb display.
 */
#include "LinuxPermissions.h"

#include "Logging.h"
#include "Timings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QTimer>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
const QString kIsEnabled = QStringLiteral("IsEnabled");
} // namespace

LinuxPermissions::LinuxPermissions(QObject* parent)
    : Permissions(parent)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        // With no session bus nothing will ever answer, so waiters run at once and accessibility
        // stays off.
        m_known = true;
        return;
    }
    // No service name: naming one makes Qt ask the bus daemon for its owner before it returns.
    bus.connect(QString(), kBusPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
        SLOT(statusPropertiesChanged(QString, QVariantMap, QStringList)));
    // A launcher that starts (again) later has a state of its own.
    auto* launcher = new QDBusServiceWatcher(kBusService, bus, QDBusServiceWatcher::WatchForRegistration, this);
    connect(launcher, &QDBusServiceWatcher::serviceRegistered, this, &LinuxPermissions::askBus);
    askBus();
    // Even if the launcher never replies, this timer makes the state known and releases the
    // waiters. After an answer it only sets m_known again, with nobody left waiting.
    QTimer::singleShot(Timings::current().accessibilityStatusDeadlineMs, this, [this] {
        if (!m_known)
            qCInfo(lcAtspi) << "the accessibility bus did not tell its state in time: accessibility counts as off";
        known();
    });
}

LinuxPermissions::~LinuxPermissions() = default;

bool LinuxPermissions::isAccessibilityTrusted() const { return m_busEnabled && xTestAvailable(); }

void LinuxPermissions::whenAccessibilityKnown(std::function<void()> done)
{
    if (m_known)
        done();
    else
        m_waiting.push_back(std::move(done));
}

void LinuxPermissions::askBus()
{
    QDBusMessage get = QDBusMessage::createMethodCall(kBusService, kBusPath, kPropertiesInterface,
        QStringLiteral("Get"));
    get << kStatusInterface << kIsEnabled;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
        [this, asked = m_signals](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *call;
        if (asked != m_signals)
            return; // a change signal came meanwhile: it is newer than this answer
        // A failed or non-boolean reply counts as off, and it still makes the state known.
        const bool enabled = reply.isValid() && reply.value().variant().toBool();
        const bool changed = enabled != m_busEnabled;
        m_busEnabled = enabled;
        if (reply.isError())
            qCInfo(lcAtspi) << "accessibility bus state unknown:" << reply.error().name();
        known();
        if (changed)
            emit accessibilityChanged();
    });
}

void LinuxPermissions::statusPropertiesChanged(const QString& interface, const QVariantMap& changed,
    const QStringList& invalidated)
{
    if (interface != kStatusInterface)
        return;
    if (changed.contains(kIsEnabled)) {
        // This is counted before the value is taken, so every Get still in flight from before this
        // signal is treated as stale.
        ++m_signals;
        m_busEnabled = changed.value(kIsEnabled).toBool();
        qCInfo(lcAtspi) << "desktop accessibility is now" << (m_busEnabled ? "on" : "off");
        known();
        emit accessibilityChanged();
    } else if (invalidated.contains(kIsEnabled)) {
        // The value was invalidated without a new one being sent, so it is fetched again.
        askBus();
    }
}

void LinuxPermissions::known()
{
    m_known = true;
    // The list is moved out before any callback runs. Because m_known is already true, a callback
    // that calls whenAccessibilityKnown runs at once instead of being queued.
    auto waiting = std::move(m_waiting);
    m_waiting.clear();
    for (auto& done : waiting)
        done();
}

bool LinuxPermissions::xTestAvailable()
{
    // Asked once: the extension does not come and go while the X server runs.
    static const bool present = [] {
        // On any platform other than xcb, XTest counts as absent and no display is opened.
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            return false;
        // A short-lived connection to $DISPLAY, used only for this query and closed right after
        // it.
        Display* display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        const bool found = XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor);
        XCloseDisplay(display);
        return found;
    }();
    return present;
}
