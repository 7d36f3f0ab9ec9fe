// The web port's pages that the server makes from its own state: /status.json for
// anyone, /metrics for the addresses of metrics_from (403 for everyone else).
#pragma once

#include <cstdint>
#include <string_view>

#include "net/web_transport.h"

struct Server;

class StatusDocumentCache;

// `status` holds the last /status.json, served again while building it anew would cost
// too much.
WebPage web_page(Server& server, StatusDocumentCache& status, std::string_view path,
                 std::uint64_t address);
