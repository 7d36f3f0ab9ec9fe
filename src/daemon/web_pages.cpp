// Each page is built when asked for, from the records and the counters as they stand.
#include "daemon/web_pages.h"

#include "channel/metrics_snapshot.h"
#include "channel/server.h"
#include "channel/status_document.h"
#include "core/clock.h"

WebPage web_page(Server& server, StatusDocumentCache& status, std::string_view path,
                 std::uint64_t address) {
  if (path == "/status.json") {
    return {200, STATUS_CONTENT_TYPE, status.document(server, now_seconds())};
  }
  if (path == "/metrics") {
    if (!server.web.site.metrics_readers.contains(address)) return {403, {}, {}};
    return {200, METRICS_CONTENT_TYPE, metrics_text(snapshot_metrics(server))};
  }
  return {404, {}, {}};
}
