#pragma once

class StandinServer;

// The auth service's REST endpoints the session manager calls:
// POST /auth/v1/token?grant_type=refresh_token, GET /auth/v1/user, POST /auth/v1/logout.
void registerAuthEndpoints(StandinServer& server);
