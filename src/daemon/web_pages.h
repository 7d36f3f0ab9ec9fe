// The web port's pages that the server makes from its own state: /status.json for
// anyone, /metrics for the addresses of metrics_from (403 for everyone else).
#pragma once

#include <cstdint>
#include <string_view>

#include "net/web_transport.h"

struct Server;

WebPage web_page(Server& server, std::string_view path, std::uint64_t address);
