#include "AuthEndpoints.h"

#include "StandinServer.h"

void registerAuthEndpoints(StandinServer& server)
{
    Q_UNUSED(server);
}
