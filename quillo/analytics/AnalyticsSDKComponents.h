#pragma once

// The parts a set-up facade owns, published together so that any thread can take a consistent
// snapshot under a short lock. Private to the facade's sources.

#include "AnalyticsApi.h"
#include "AnalyticsConfig.h"
#include "AnalyticsContext.h"
#include "AnalyticsFeatureFlags.h"
#include "AnalyticsQueue.h"
#include "AnalyticsSDK.h"
#include "AnalyticsSessionManager.h"
#include "AnalyticsStorage.h"
#include "AnalyticsWorker.h"
#include "Reachability.h"

#include <memory>

struct AnalyticsSDK::Components {
    explicit Components(const AnalyticsConfig& configuration)
        : config(configuration)
    {
    }

    AnalyticsConfig config;
    std::shared_ptr<AnalyticsWorker> worker;
    std::shared_ptr<AnalyticsStorage> storage;
    std::shared_ptr<AnalyticsApi> api;
    std::shared_ptr<AnalyticsFeatureFlags> featureFlags;
    std::shared_ptr<AnalyticsSessionManager> sessionManager;
    std::shared_ptr<Reachability> reachability;
    std::shared_ptr<AnalyticsContext> context;
    std::shared_ptr<AnalyticsQueue> queue;
};
