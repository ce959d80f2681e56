// The facade's further operations: screens, aliases, groups, registered properties, opt-out,
// flush, reset, close, flag reads and the application lifecycle events.
#include "AnalyticsSDK.h"

#include "AnalyticsEnvironment.h"
#include "AnalyticsLog.h"
#include "AnalyticsSDKComponents.h"
#include "AnalyticsSanitizer.h"

#include <QCoreApplication>

using namespace analytics;

namespace {

// Version-store keys holding the version and build seen on the last run;
// captureAppInstallLifecycle compares against them to tell an install, an update and a relaunch
// apart.
const QString kVersionKey = QStringLiteral("AnalyticsVersionKey");
const QString kBuildKey = QStringLiteral("AnalyticsBuildKeyV2");

} // namespace

// The title goes in first and sanitized properties only fill keys not yet present, so the title
// wins: title "Home" with {"$screen_name": "X", "tab": 1} gives {"$screen_name": "Home", "tab":
// 1}.
void AnalyticsSDK::screen(const QString& title, const QVariantMap& properties)
{
    if (!guard())
        return;
    QJsonObject merged{{QStringLiteral("$screen_name"), title}};
    if (const std::optional<QJsonObject> sanitized = sanitizeProperties(properties)) {
        for (auto it = sanitized->begin(); it != sanitized->end(); ++it) {
            if (!merged.contains(it.key()))
                merged.insert(it.key(), it.value());
        }
    }
    captureSanitized(QStringLiteral("$screen"), merged);
}

// Sends the alias only as a "$create_alias" event; nothing is stored here.
void AnalyticsSDK::alias(const QString& alias)
{
    if (!guard())
        return;
    captureSanitized(QStringLiteral("$create_alias"), QJsonObject{{QStringLiteral("alias"), alias}});
}

// No set-up guard, and an empty map comes back when the components hold no storage; incoming pairs
// replace stored ones of the same type.
QMap<QString, QString> AnalyticsSDK::mergeGroups(const QMap<QString, QString>& groups)
{
    const auto c = components();
    if (!c->storage)
        return {};
    QMap<QString, QString> old;
    QMap<QString, QString> merged;
    {
        // Load, merge and store happen under m_groupsLock so two concurrent calls cannot drop each
        // other's entries.
        QMutexLocker lock(&m_groupsLock);
        old = loadGroups(*c);
        merged = old;
        for (auto it = groups.begin(); it != groups.end(); ++it)
            merged.insert(it.key(), it.value());
        QJsonObject stored;
        for (auto it = merged.begin(); it != merged.end(); ++it)
            stored.insert(it.key(), it.value());
        c->storage->setJson(StorageKey::groups, stored);
    }
    // Computed from the copy taken under the lock, after releasing it, so the flag reload below
    // never runs while m_groupsLock is held.
    const bool changed = std::any_of(groups.keyValueBegin(), groups.keyValueEnd(),
        [&](const auto& entry) { return !old.contains(entry.first) || old.value(entry.first) != entry.second; });
    // Flags reload only when a passed type is new or its key differs: stored {company: a} plus
    // {company: a} reloads nothing, plus {company: b} reloads.
    if (!groups.isEmpty() && (old.isEmpty() || changed))
        reloadFeatureFlags();
    return merged;
}

void AnalyticsSDK::captureGroupIdentify(const QString& type, const QString& key,
    const std::optional<QJsonObject>& properties)
{
    if (!guard())
        return;
    // An empty or absent property map leaves out "$group_set", since sanitizeProperties gives none
    // for empty input.
    QJsonObject event{{QStringLiteral("$group_type"), type}, {QStringLiteral("$group_key"), key}};
    if (properties)
        event.insert(QStringLiteral("$group_set"), *properties);
    captureSanitized(QStringLiteral("$groupidentify"), event);
}

void AnalyticsSDK::group(const QString& type, const QString& key, const QVariantMap& groupProperties)
{
    if (!guard())
        return;
    // The pair is stored before the "$groupidentify" event is captured; group properties go only
    // into that event, not into the stored groups.
    mergeGroups({{type, key}});
    captureGroupIdentify(type, key, sanitizeProperties(groupProperties));
}

void AnalyticsSDK::registerProperties(const QVariantMap& properties)
{
    if (!guard())
        return;
    const std::optional<QJsonObject> sanitized = sanitizeProperties(properties);
    // Returns only for an empty map; if every value is dropped as unserializable, the stored map
    // is rewritten unchanged.
    if (!sanitized)
        return;
    // m_personPropsLock makes load-modify-store atomic against unregisterProperties; new values
    // replace same-named registered ones.
    QMutexLocker lock(&m_personPropsLock);
    QJsonObject current = loadRegisteredProperties();
    for (auto it = sanitized->begin(); it != sanitized->end(); ++it)
        current.insert(it.key(), it.value());
    if (const auto store = storage())
        store->setJson(StorageKey::registerProperties, current);
}

// Not guarded, so it runs before set-up too; removing an absent key rewrites the stored map
// unchanged.
void AnalyticsSDK::unregisterProperties(const QString& key)
{
    QMutexLocker lock(&m_personPropsLock);
    QJsonObject current = loadRegisteredProperties();
    current.remove(key);
    if (const auto store = storage())
        store->setJson(StorageKey::registerProperties, current);
}

void AnalyticsSDK::optIn()
{
    if (!guard())
        return;
    // Memory and disk change under one lock so racing optIn and optOut calls leave both agreeing;
    // setJson stores the bare bool as {"analytics.optOut": false}.
    QMutexLocker lock(&m_optOutLock);
    m_optOut.store(false);
    if (const auto store = storage())
        store->setJson(StorageKey::optOut, false);
}

void AnalyticsSDK::optOut()
{
    if (!guard())
        return;
    QMutexLocker lock(&m_optOutLock);
    m_optOut.store(true);
    if (const auto store = storage())
        store->setJson(StorageKey::optOut, true);
}

bool AnalyticsSDK::isOptOut() const
{
    // A facade that is not set up reports itself opted out.
    if (!guard())
        return true;
    return m_optOut.load();
}

void AnalyticsSDK::flush()
{
    if (!guard())
        return;
    if (const auto q = queue())
        q->flush();
}

void AnalyticsSDK::reset()
{
    if (!guard())
        return;
    // Storage reset removes and recreates the whole analytics folder, taking the stored ids,
    // groups, registered properties, opt-out value and flag answers with it.
    const auto c = components();
    // At once on this thread: events captured before the reset go with the folder, events
    // captured after it returns stay.
    if (c->storage)
        c->storage->reset();
    if (c->queue)
        c->queue->clear();
    // Forgetting reported keys lets each flag send "$feature_flag_called" once more after the
    // reset.
    QMutexLocker lock(&m_flagCallLock);
    m_flagCallReported.clear();
}

void AnalyticsSDK::close()
{
    if (!guard())
        return;
    // m_setupLock keeps close from interleaving with set-up or with the quit-time teardown.
    QMutexLocker lock(&m_setupLock);
    teardown();
}

void AnalyticsSDK::teardown()
{
    // exchange lets exactly one caller through, so close followed by the quit-time teardown runs
    // the body once.
    if (!m_enabled.exchange(false))
        return;
    const auto c = components();
    // Forgotten first, so another facade may be set up with this key again.
    forgetApiKey(c->config.apiKey());
    if (c->queue)
        c->queue->stop();
    if (c->reachability)
        c->reachability->stopNotifier();
    // Ends the worker before its users go. A worker that outlives this call (stuck past the
    // deadline, or closed from one of its own jobs, such as a flag callback) keeps everything its
    // jobs may still touch until its thread has ended: quitting must not hang, nor free what a
    // job uses.
    if (c->worker)
        c->worker->stop(AnalyticsWorker::kStopDeadline, c);
    // Replacement set keeping only storage and context, so storage-only operations such as
    // unregisterProperties and mergeGroups still reach the disk while worker, queue and flag parts
    // leave this facade.
    auto closed = std::make_shared<Components>(AnalyticsConfig(QString()));
    closed->storage = c->storage;
    closed->context = c->context;
    {
        QMutexLocker lock(&m_componentsLock);
        m_components = closed;
    }
    QMutexLocker lock(&m_flagCallLock);
    m_flagCallReported.clear();
}

std::optional<QJsonValue> AnalyticsSDK::getFeatureFlag(const QString& key)
{
    if (!guard())
        return std::nullopt;
    const auto c = components();
    if (!c->featureFlags)
        return std::nullopt;
    const std::optional<QJsonValue> value = c->featureFlags->getFeatureFlag(key);
    // Reported even when the flag is absent; reportFlagRead then sends an empty string as the
    // response.
    if (c->config.sendFeatureFlagEvent)
        reportFlagRead(key, value);
    return value;
}

bool AnalyticsSDK::isFeatureEnabled(const QString& key)
{
    if (!guard())
        return false;
    const auto c = components();
    if (!c->featureFlags)
        return false;
    // The report carries the boolean answer rather than the flag's value.
    const bool enabled = c->featureFlags->isFeatureEnabled(key);
    if (c->config.sendFeatureFlagEvent)
        reportFlagRead(key, QJsonValue(enabled));
    return enabled;
}

std::optional<QJsonValue> AnalyticsSDK::getFeatureFlagPayload(const QString& key)
{
    if (!guard())
        return std::nullopt;
    const auto c = components();
    // Payload reads are never reported.
    return c->featureFlags ? c->featureFlags->getFeatureFlagPayload(key) : std::nullopt;
}

void AnalyticsSDK::reportFlagRead(const QString& key, const std::optional<QJsonValue>& value)
{
    {
        // Check and insert in one locked step so concurrent reads of a key report it once; the
        // capture runs after unlocking. isFeatureEnabled("x") twice sends one event, and one more
        // after reset or teardown.
        QMutexLocker lock(&m_flagCallLock);
        if (m_flagCallReported.contains(key))
            return;
        m_flagCallReported.insert(key);
    }
    captureSanitized(QStringLiteral("$feature_flag_called"),
        QJsonObject{{QStringLiteral("$feature_flag"), key},
            {QStringLiteral("$feature_flag_response"), value.value_or(QJsonValue(QString()))}});
}

void AnalyticsSDK::installLifecycleHooks()
{
    // Runs once per facade; with no application object nothing is marked, so a later call can
    // still install the hooks.
    if (m_lifecycleHooksInstalled)
        return;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    m_lifecycleHooksInstalled = true;
    // Set-up runs before the event loop starts, so the first pass of the loop is the end of launch.
    QMetaObject::invokeMethod(this, &AnalyticsSDK::captureAppInstallLifecycle, Qt::QueuedConnection);
    // QGuiApplication's state signal, reached by name so that this library needs no QtGui link.
    if (app->metaObject()->indexOfSignal("applicationStateChanged(Qt::ApplicationState)") >= 0)
        connect(app, SIGNAL(applicationStateChanged(Qt::ApplicationState)), this,
            SLOT(onApplicationStateChanged(Qt::ApplicationState)));
    // Whatever is still waiting to be written reaches the disk before the process ends.
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
        QMutexLocker lock(&m_setupLock);
        teardown();
    });
}

void AnalyticsSDK::onApplicationStateChanged(Qt::ApplicationState state)
{
    const Qt::ApplicationState previous = m_lastApplicationState;
    m_lastApplicationState = state;
    // Only crossings into or out of Active count, starting from Inactive: Inactive to Active
    // opens, Active to Hidden backgrounds, Inactive to Hidden or Active to Active sends nothing.
    if (state == Qt::ApplicationActive && previous != Qt::ApplicationActive)
        captureAppOpened();
    else if (state != Qt::ApplicationActive && previous == Qt::ApplicationActive)
        captureAppBackgrounded();
}

void AnalyticsSDK::captureAppInstallLifecycle()
{
    if (!components()->config.captureApplicationLifecycleEvents)
        return;
    const AnalyticsEnvironment::AppInfo app = AnalyticsEnvironment::appInfo();
    if (m_capturedAppInstalled.load())
        return;
    const AnalyticsEnvironment::VersionStore store = AnalyticsEnvironment::versionStore();
    const std::optional<QString> previousVersion = store.read(kVersionKey);
    const std::optional<QString> previousBuild = store.read(kBuildKey);

    QString event;
    QJsonObject properties;
    // No stored build gives Installed; a stored build equal to the current one gives nothing; any
    // other stored build, also when the current one is unknown, gives Updated. Stored "41",
    // current "42" gives Updated with previous_build "41" and build "42".
    if (previousBuild) {
        // Only the build tells an update from a relaunch.
        if (app.build && *app.build == *previousBuild)
            return;
        event = QStringLiteral("Application Updated");
        if (previousVersion)
            properties.insert(QStringLiteral("previous_version"), *previousVersion);
        properties.insert(QStringLiteral("previous_build"), *previousBuild);
    } else {
        event = QStringLiteral("Application Installed");
    }
    // Written before the event goes out, so the next launch with build "42" returns at the
    // equality check; an application reporting no build stores none and counts as installed on
    // each run.
    if (app.version) {
        properties.insert(QStringLiteral("version"), *app.version);
        store.write(kVersionKey, *app.version);
    }
    if (app.build) {
        properties.insert(QStringLiteral("build"), *app.build);
        store.write(kBuildKey, *app.build);
    }
    if (app.version || app.build)
        store.sync();
    captureSanitized(event, properties);
    m_capturedAppInstalled.store(true);
}

void AnalyticsSDK::captureAppOpened()
{
    // The first open sends from_background false with version and build, then flips the flag;
    // every later open sends only from_background true.
    QJsonObject properties{{QStringLiteral("from_background"), m_appFromBackground.load()}};
    if (!m_appFromBackground.load()) {
        const AnalyticsEnvironment::AppInfo app = AnalyticsEnvironment::appInfo();
        if (app.version)
            properties.insert(QStringLiteral("version"), *app.version);
        if (app.build)
            properties.insert(QStringLiteral("build"), *app.build);
        m_appFromBackground.store(true);
    }
    captureSanitized(QStringLiteral("Application Opened"), properties);
}

void AnalyticsSDK::captureAppBackgrounded()
{
    if (components()->config.captureApplicationLifecycleEvents)
        captureSanitized(QStringLiteral("Application Backgrounded"), std::nullopt);
}
