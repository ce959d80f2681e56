#pragma once

class StandinServer;

// POST /api/connect_device and POST /api/fix.
void registerBackendEndpoints(StandinServer& server);
