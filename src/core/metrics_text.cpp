// The Prometheus text format, written line by line from the snapshot: every family
// carries its HELP and TYPE, every labelled family lists all its label values (zeros
// too, so a rate over a reason that has not happened yet is 0 rather than absent).
#include "core/metrics_text.h"

#include <charconv>
#include <cstdint>
#include <string_view>

namespace {

// Shortest text that reads back as the same double, never in exponent form
// (0.0001, not 1e-04), as the `le` labels of other exporters look.
std::string number(double value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  // to_chars writes no terminating zero, so the end of the text comes from result.ptr.
  return std::string(text, result.ptr);
}

// Collects the whole page in one string, in call order. It checks nothing: the caller must
// announce a family once and then add its samples directly after it.
class Page {
 public:
  // Writes two lines, for example "# HELP lineblox_players Players logged in, in every channel."
  // and "# TYPE lineblox_players gauge".
  void family(std::string_view name, std::string_view type, std::string_view help) {
    out_ += "# HELP ";
    name_line(name);
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    name_line(name);
    out_ += ' ';
    out_ += type;
    out_ += '\n';
  }
  // One sample; `labels` is the inside of the braces, already in label syntax.
  void sample(std::string_view name, std::string_view labels, std::string_view value) {
    name_line(name);
    // Without labels the braces are left out as well, giving "lineblox_players 3"; with them the
    // line reads like "lineblox_games{state="paused"} 1".
    if (!labels.empty()) {
      out_ += '{';
      out_ += labels;
      out_ += '}';
    }
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }
  // Counters arrive unsigned and gauges as long, each with its own overload. An integer of a
  // different type, such as int, would convert equally well to both and not compile, so cast it
  // first.
  void sample(std::string_view name, std::string_view labels, std::uint64_t value) {
    sample(name, labels, std::to_string(value));
  }
  void sample(std::string_view name, std::string_view labels, long value) {
    sample(name, labels, std::to_string(value));
  }
  // Moves the text out, so this is the last call on a page.
  std::string take() { return std::move(out_); }

 private:
  void name_line(std::string_view name) { out_ += name; }
  std::string out_;
};

// label("reason", "banned") gives reason="banned". The value goes in unescaped, so a quote,
// backslash or newline in it would break the line.
std::string label(std::string_view key, std::string_view value) {
  std::string text(key);
  text += "=\"";
  text += value;  // label values here are our own words: nothing to escape
  text += '"';
  return text;
}

// For families with a single unlabelled sample; those with labels call family once themselves and
// then sample for each label value.
void gauge(Page& page, std::string_view name, std::string_view help, long value) {
  page.family(name, "gauge", help);
  page.sample(name, "", value);
}

void counter(Page& page, std::string_view name, std::string_view help, std::uint64_t value) {
  page.family(name, "counter", help);
  page.sample(name, "", value);
}

}  // namespace

std::string metrics_text(const MetricsSnapshot& s) {
  const Counters& c = s.counters;
  Page page;
  gauge(page, "lineblox_players", "Players logged in, in every channel.", s.players);

  page.family("lineblox_connections", "gauge",
              "Open connections by state and by the port's transport.");
  // One sample per pair of state and transport, zeros included. The same indices pick the labels
  // and the count, so the label arrays must keep the order of the connections table.
  for (std::size_t kind = 0; kind < CONNECTION_KINDS; ++kind) {
    for (std::size_t transport = 0; transport < TRANSPORT_KINDS; ++transport) {
      page.sample("lineblox_connections",
                  label("state", CONNECTION_KIND_LABELS[kind]) + "," +
                      label("transport", TRANSPORT_LABELS[transport]),
                  s.connections[kind][transport]);
    }
  }
  gauge(page, "lineblox_channels", "Channels, empty persistent ones included.", s.channels);
  page.family("lineblox_games", "gauge", "Games in progress by state.");
  page.sample("lineblox_games", label("state", "running"), s.games_running);
  page.sample("lineblox_games", label("state", "paused"), s.games_paused);
  gauge(page, "lineblox_watchers", "Spectators watching a channel's game.", s.watchers);

  counter(page, "lineblox_messages_relayed_total",
          "Game and partyline messages relayed to players and watchers.", c.messages_relayed);
  counter(page, "lineblox_received_bytes_total", "Bytes read from every connection.",
          c.bytes_received);
  counter(page, "lineblox_sent_bytes_total", "Bytes written to every connection.", c.bytes_sent);

  page.family("lineblox_refused_total", "counter",
              "Connections and logins turned away, by reason.");
  // REFUSAL_KINDS is the value of Refusal::COUNT, so the loop covers each reason and stops before
  // COUNT itself. A new reason needs its label at the same position in REFUSAL_LABELS.
  for (std::size_t why = 0; why < REFUSAL_KINDS; ++why) {
    page.sample("lineblox_refused_total", label("reason", REFUSAL_LABELS[why]), c.refused[why]);
  }
  counter(page, "lineblox_log_entries_suppressed_total",
          "Log entries left out because a connection's log budget was spent.",
          c.log_entries_suppressed);
  counter(page, "lineblox_idle_timeouts_total",
          "Connections dropped by a time-out: idle players, logins not done in time.",
          c.idle_timeouts);
  counter(page, "lineblox_op_failures_total", "Failed operator logins (/op).", c.op_failures);
  gauge(page, "lineblox_lookups_running", "Host name lookups of new connections still running.",
        s.lookups_running);
  counter(page, "lineblox_lookups_timed_out_total", "Host name lookups that timed out.",
          c.lookups_timed_out);

  page.family("lineblox_pass_duration_seconds", "histogram",
              "Time the main loop spends handling one pass, waiting excluded.");
  // The histogram stores separate counts, while the format wants each bucket to include all
  // smaller ones. Stored counts of 3, 2 and 0 are written as 3, 5 and 5.
  std::uint64_t cumulative = 0;
  for (std::size_t i = 0; i < PASS_BUCKETS.size(); ++i) {
    cumulative += c.pass_seconds.buckets[i];
    page.sample("lineblox_pass_duration_seconds_bucket", label("le", number(PASS_BUCKETS[i])),
                cumulative);
  }
  // The total serves as the +Inf bucket: observe raises one bucket and count together, so count
  // equals the running sum plus the last stored bucket, which the loop leaves out.
  page.sample("lineblox_pass_duration_seconds_bucket", label("le", "+Inf"), c.pass_seconds.count);
  // The sum is a double, so it goes through number and the text overload of sample, keeping its
  // fraction.
  page.sample("lineblox_pass_duration_seconds_sum", "", number(c.pass_seconds.sum));
  page.sample("lineblox_pass_duration_seconds_count", "", c.pass_seconds.count);

  page.family("process_start_time_seconds", "gauge",
              "Start time of the process since the Unix epoch in seconds.");
  // The cast selects the long overload whatever integer type time_t is.
  page.sample("process_start_time_seconds", "", static_cast<long>(c.started));
  return page.take();
}
