/*
 * A facade that owns one Components snapshot, replaced whole under m_componentsLock. performSetup
 * builds the worker, storage, API, feature flags, session manager, reachability, context and queue
 * in that order. It publishes them, then enables the instance. Every public call passes guard()
 * first and then works on a snapshot from components(). capture sanitises the caller's maps,
 * merges them under context and stored properties, and enqueues one event. identify also stores
 * the changed ids and reloads the flags. A process-wide key set only warns when two instances
 * share an API key.
 */
#include "AnalyticsSDK.h"

#include "AnalyticsLog.h"
#include "AnalyticsSDKComponents.h"
#include "AnalyticsSanitizer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QThread>
#include <QUuid>

using namespace analytics;

namespace {

// API keys that have a set-up facade in this process.
QMutex g_apiKeysLock;
// A function-local static, built on first use; every access holds g_apiKeysLock.
QSet<QString>& apiKeys()
{
    static QSet<QString> keys;
    return keys;
}

// The project key is not a secret, but a log line has no need of all of it.
QString maskedKey(const QString& key) { return key.left(4) + QStringLiteral("…"); }

// Adds the entries of `from` whose keys `into` does not hold yet.
void mergeMissing(QJsonObject& into, const QJsonObject& from)
{
    // Existing keys win: into {a:1} with from {a:2, b:3} gives {a:1, b:3}.
    for (auto it = from.begin(); it != from.end(); ++it) {
        if (!into.contains(it.key()))
            into.insert(it.key(), it.value());
    }
}

} // namespace

// Only the config is filled in here; the worker, queue and other parts stay null until setup,
// which the null checks in the calls below allow for.
AnalyticsSDK::AnalyticsSDK(const AnalyticsConfig& config, QObject* parent)
    : QObject(parent)
    , m_components(std::make_shared<Components>(config))
{
}

AnalyticsSDK::~AnalyticsSDK()
{
    // Held so that the teardown cannot interleave with a setup running on another thread.
    QMutexLocker lock(&m_setupLock);
    teardown();
}

AnalyticsSDK& AnalyticsSDK::shared()
{
    // Built once by thread-safe static initialisation with an empty API key and held through a
    // static pointer, so no destructor runs at exit; it stays disabled until setup().
    static AnalyticsSDK* const instance = [] {
        auto* sdk = new AnalyticsSDK(AnalyticsConfig(QString()));
        // Its signals and lifecycle handlers belong on the application's thread.
        if (QCoreApplication* app = QCoreApplication::instance(); app && app->thread() != QThread::currentThread())
            sdk->moveToThread(app->thread());
        return sdk;
    }();
    return *instance;
}

std::unique_ptr<AnalyticsSDK> AnalyticsSDK::with(const AnalyticsConfig& config)
{
    auto sdk = std::make_unique<AnalyticsSDK>(config);
    // Both callers of performSetup hold m_setupLock while it runs.
    QMutexLocker lock(&sdk->m_setupLock);
    sdk->performSetup(config);
    return sdk;
}

bool AnalyticsSDK::rememberApiKey(const QString& key)
{
    QMutexLocker lock(&g_apiKeysLock);
    // A duplicate returns false; performSetup only logs it and goes on.
    if (apiKeys().contains(key))
        return false;
    apiKeys().insert(key);
    return true;
}

void AnalyticsSDK::forgetApiKey(const QString& key)
{
    QMutexLocker lock(&g_apiKeysLock);
    apiKeys().remove(key);
}

std::shared_ptr<const AnalyticsSDK::Components> AnalyticsSDK::components() const
{
    // A copy of the shared pointer keeps a caller's snapshot whole even if m_components is
    // replaced meanwhile.
    QMutexLocker lock(&m_componentsLock);
    return m_components;
}

AnalyticsConfig AnalyticsSDK::config() const
{
    AnalyticsConfig config = components()->config;
    // Opt-out comes from the live switch, not from the config given at setup.
    config.optOut = m_optOut.load();
    return config;
}

std::shared_ptr<AnalyticsStorage> AnalyticsSDK::storage() const { return components()->storage; }

std::shared_ptr<AnalyticsQueue> AnalyticsSDK::queue() const { return components()->queue; }

void AnalyticsSDK::waitUntilStored()
{
    // Before setup there is no worker, and the call returns at once.
    if (const auto c = components(); c->worker)
        c->worker->waitForIdle();
}

bool AnalyticsSDK::guard() const
{
    if (m_enabled.load())
        return true;
    analyticsLog(
        QStringLiteral("[Analytics] Analytics method was called without `setup` being complete. Call wil be ignored."));
    return false;
}

void AnalyticsSDK::setup(const AnalyticsConfig& config)
{
    QMutexLocker lock(&m_setupLock);
    performSetup(config);
}

void AnalyticsSDK::performSetup(const AnalyticsConfig& config)
{
    // A second setup is ignored, whatever its config.
    if (m_enabled.load()) {
        analyticsLog(QStringLiteral("[Analytics] Setup called despite already being setup!"));
        return;
    }
    if (!rememberApiKey(config.apiKey()))
        analyticsLog(QStringLiteral("API Key: ") + maskedKey(config.apiKey())
            + QStringLiteral(" already has an Analytics instance."));

    auto c = std::make_shared<Components>(config);
    // The worker comes first because the API, feature flags and queue all take it; storage comes
    // before everything that reads or writes it.
    c->worker = std::make_shared<AnalyticsWorker>();
    c->storage = std::make_shared<AnalyticsStorage>(config);
    c->api = std::make_shared<AnalyticsApi>(config, *c->worker);
    c->featureFlags = std::make_shared<AnalyticsFeatureFlags>(c->storage, c->api, c->worker);
    // The announcer may run off this object's thread; the queued call emits the signal on the
    // object's own thread.
    c->featureFlags->setAnnouncer([this] {
        QMetaObject::invokeMethod(
            this, [this] { emit didReceiveFeatureFlags(); }, Qt::QueuedConnection);
    });
    c->sessionManager = std::make_shared<AnalyticsSessionManager>(c->storage);
    // Reachability may stay null; the context and queue are given the null pointer as it is.
    if (!config.disableReachabilityForTesting)
        c->reachability = Reachability::createForDefaultRoute(QCoreApplication::instance());
    c->context = std::make_shared<AnalyticsContext>(c->reachability);
    c->context->staticContext(); // reads system files: here, not in the first capture
    {
        QMutexLocker lock(&m_optOutLock);
        const std::optional<bool> stored = c->storage->getBool(StorageKey::optOut);
        // A stored opt-out choice overrides the config's value.
        m_optOut.store(stored.value_or(config.optOut));
    }
    c->queue = std::make_shared<AnalyticsQueue>(config, c->storage, c->api, c->reachability, c->worker);
    // The queue asks the live switch at every flush, so a later opt-out stops uploads.
    c->queue->setOptedOut([this] { return m_optOut.load(); });
    c->queue->start(config.disableReachabilityForTesting, config.disableQueueTimerForTesting);

    {
        QMutexLocker lock(&m_componentsLock);
        // Published before m_enabled is set, so a call that passes guard() finds the full set of
        // components.
        m_components = c;
    }
    m_enabled.store(true);

    installLifecycleHooks();
    // Queued, so didStart is emitted after setup returns, on this object's thread.
    QMetaObject::invokeMethod(
        this, [this] { emit didStart(); }, Qt::QueuedConnection);
    if (config.preloadFeatureFlags)
        reloadFeatureFlags();
}

void AnalyticsSDK::debug(bool enabled)
{
    if (!guard())
        return;
    analyticsDebugLogging.store(enabled);
}

QString AnalyticsSDK::getDistinctId()
{
    if (!guard())
        return {};
    const auto c = components();
    return c->sessionManager ? c->sessionManager->getDistinctId() : QString();
}

QString AnalyticsSDK::getAnonymousId()
{
    if (!guard())
        return {};
    const auto c = components();
    return c->sessionManager ? c->sessionManager->getAnonymousId() : QString();
}

QMap<QString, QString> AnalyticsSDK::loadGroups() { return loadGroups(*components()); }

QMap<QString, QString> AnalyticsSDK::loadGroups(const Components& c)
{
    QMap<QString, QString> groups;
    if (!c.storage)
        return groups;
    const std::optional<QJsonValue> stored = c.storage->getJson(StorageKey::groups);
    if (!stored || !stored->isObject())
        return groups;
    const QJsonObject map = stored->toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One value that is not a string discards all groups: {company: "x", n: 5} gives an empty
        // map.
        if (!it.value().isString())
            return {};
        groups.insert(it.key(), it.value().toString());
    }
    return groups;
}

QJsonObject AnalyticsSDK::loadRegisteredProperties()
{
    const auto c = components();
    if (!c->storage)
        return {};
    const std::optional<QJsonValue> stored = c->storage->getJson(StorageKey::registerProperties);
    return stored && stored->isObject() ? stored->toObject() : QJsonObject();
}

QJsonObject AnalyticsSDK::getStoredProperties() { return getStoredProperties(*components()); }

QJsonObject AnalyticsSDK::getStoredProperties(const Components& c)
{
    QJsonObject properties = loadRegisteredProperties();
    QMap<QString, QString> groups;
    {
        QMutexLocker lock(&m_groupsLock);
        // Read under m_groupsLock, the same lock reloadFeatureFlags takes for its read.
        groups = loadGroups(c);
    }
    if (!groups.isEmpty()) {
        QJsonObject groupsObject;
        for (auto it = groups.begin(); it != groups.end(); ++it)
            groupsObject.insert(it.key(), it.value());
        properties.insert(QStringLiteral("$groups"), groupsObject);
    }
    if (c.featureFlags) {
        if (const std::optional<QJsonObject> flags = c.featureFlags->getFeatureFlags()) {
            QJsonArray active;
            for (auto it = flags->begin(); it != flags->end(); ++it) {
                properties.insert(QStringLiteral("$feature/") + it.key(), it.value());
                // Every flag other than boolean false counts as active: a string variant does,
                // false does not.
                if (!it.value().isBool() || it.value().toBool())
                    active.append(it.key());
            }
            if (!active.isEmpty())
                properties.insert(QStringLiteral("$active_feature_flags"), active);
        }
    }
    return properties;
}

QJsonObject AnalyticsSDK::buildEventProperties(const std::optional<QJsonObject>& properties,
    const std::optional<QJsonObject>& userProperties, const std::optional<QJsonObject>& userPropertiesSetOnce,
    const std::optional<QJsonObject>& groupProperties)
{
    return buildEventProperties(*components(), properties, userProperties, userPropertiesSetOnce, groupProperties);
}

QJsonObject AnalyticsSDK::buildEventProperties(const Components& c, const std::optional<QJsonObject>& properties,
    const std::optional<QJsonObject>& userProperties, const std::optional<QJsonObject>& userPropertiesSetOnce,
    const std::optional<QJsonObject>& groupProperties)
{
    // Earlier sources win: static context, dynamic context, stored properties; the caller's own
    // properties only fill keys nobody else supplied.
    QJsonObject result;
    if (c.context) {
        result = c.context->staticContext();
        mergeMissing(result, c.context->dynamicContext());
    }
    mergeMissing(result, getStoredProperties(c));
    // insert replaces any $set that context or stored properties supplied.
    if (userProperties)
        result.insert(QStringLiteral("$set"), *userProperties);
    if (userPropertiesSetOnce)
        result.insert(QStringLiteral("$set_once"), *userPropertiesSetOnce);
    if (groupProperties) {
        // The caller's group properties only add groups; a stored group of the same type keeps its
        // value.
        QJsonObject groups = result.value(QLatin1String("$groups")).toObject();
        mergeMissing(groups, *groupProperties);
        result.insert(QStringLiteral("$groups"), groups);
    }
    // E.g. a caller's "$os" is ignored when the context already supplies "$os".
    if (properties)
        mergeMissing(result, *properties);
    return result;
}

void AnalyticsSDK::enqueue(const Components& c, const QString& event, const QString& distinctId,
    const QJsonObject& properties)
{
    // The timestamp and UUID are made here, when the event is queued.
    c.queue->add(AnalyticsEvent(event, distinctId, properties, QDateTime::currentDateTimeUtc(), QUuid::createUuid()));
}

void AnalyticsSDK::capture(const QString& event, const QVariantMap& properties, const QVariantMap& userProperties,
    const QVariantMap& userPropertiesSetOnce, const QVariantMap& groupProperties)
{
    if (!guard())
        return;
    captureSanitized(event, sanitizeProperties(properties), sanitizeProperties(userProperties),
        sanitizeProperties(userPropertiesSetOnce), sanitizeProperties(groupProperties));
}

void AnalyticsSDK::captureSanitized(const QString& event, const std::optional<QJsonObject>& properties,
    const std::optional<QJsonObject>& userProperties, const std::optional<QJsonObject>& userPropertiesSetOnce,
    const std::optional<QJsonObject>& groupProperties)
{
    // Checked again because captureSanitized may also be called directly.
    if (!guard())
        return;
    const auto c = components();
    if (!c->queue || !c->sessionManager)
        return;
    // An opted-out event is dropped before any properties are built.
    if (m_optOut.load()) {
        if (analyticsDebugOn())
            analyticsLog(QStringLiteral("Opted out: '%1' is not recorded").arg(event));
        return;
    }
    const QString distinctId = c->sessionManager->getDistinctId();
    enqueue(*c, event, distinctId,
        buildEventProperties(*c, properties, userProperties, userPropertiesSetOnce, groupProperties));
}

void AnalyticsSDK::identify(const QString& distinctId, const QVariantMap& userProperties,
    const QVariantMap& userPropertiesSetOnce)
{
    if (!guard())
        return;
    const auto c = components();
    if (!c->queue || !c->sessionManager)
        return;
    // Read before the event is queued, to compare with the new id below.
    const QString previous = c->sessionManager->getDistinctId();
    // When opted out, no $identify event is sent, yet a changed id is still stored below.
    if (!m_optOut.load()) {
        // These keys are merged last with mergeMissing, so a context or stored property of the
        // same name takes precedence.
        const QJsonObject properties{{QStringLiteral("distinct_id"), distinctId},
            {QStringLiteral("$anon_distinct_id"), c->sessionManager->getAnonymousId()}};
        enqueue(*c, QStringLiteral("$identify"), distinctId,
            buildEventProperties(*c, properties, sanitizeProperties(userProperties),
                sanitizeProperties(userPropertiesSetOnce), std::nullopt));
    }
    // Same id: nothing is stored and the flags are not reloaded.
    if (previous == distinctId)
        return;
    // The previous id becomes the anonymous id sent with later identifications and flag requests.
    {
        QMutexLocker lock(&c->sessionManager->anonLock);
        c->storage->setJson(StorageKey::anonymousId, previous);
    }
    {
        QMutexLocker lock(&c->sessionManager->distinctLock);
        c->storage->setJson(StorageKey::distinctId, distinctId);
    }
    // The reload reads the ids just stored.
    reloadFeatureFlags();
}

void AnalyticsSDK::reloadFeatureFlags(std::function<void()> callback)
{
    if (!guard())
        return;
    const auto c = components();
    // No flag request is made while opted out.
    if (!c->featureFlags || !c->sessionManager || m_optOut.load())
        return;
    QMap<QString, QString> groups;
    {
        QMutexLocker lock(&m_groupsLock);
        groups = loadGroups(*c);
    }
    const QString distinctId = c->sessionManager->getDistinctId();
    const QString anonymousId = c->sessionManager->getAnonymousId();
    c->featureFlags->loadFeatureFlags(distinctId, anonymousId, groups, std::move(callback));
}
