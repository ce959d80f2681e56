/*
 * Supplies the process-wide analytics instance. A do-nothing implementation stands in until one is
 * set.
 */
#include "Analytics.h"

namespace {

class NullAnalytics final : public Analytics {
public:
    void setup(const QString&) override {}
    void capture(const QString&, const QVariantMap&, const QVariantMap&, const QVariantMap&,
        const QVariantMap&) override
    {
    }
    void identify(const QString&, const QVariantMap&, const QVariantMap&) override {}
};

NullAnalytics g_null;
Analytics* g_shared = &g_null;

} // namespace

Analytics& Analytics::shared() { return *g_shared; }

// Passing null restores the do-nothing instance.
void Analytics::setShared(Analytics* analytics) { g_shared = analytics ? analytics : &g_null; }
