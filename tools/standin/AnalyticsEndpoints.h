#pragma once

class StandinServer;

// POST /batch (gzip body) and POST /decide of the analytics service.
void registerAnalyticsEndpoints(StandinServer& server);
