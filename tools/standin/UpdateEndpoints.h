#pragma once

class StandinServer;

// GET /updates/feed.json: the version feed the updater reads.
void registerUpdateEndpoints(StandinServer& server);
