// The counters of a Server with the figures read from its records at this moment
// (players, connections by state and transport, channels, games, watchers, lookups),
// ready for the metrics page.
#pragma once

#include "core/metrics_text.h"

struct Server;

// A walk over the channels and their members: the cost of one request, not of a line.
MetricsSnapshot snapshot_metrics(const Server& server);
