#!/usr/bin/env bash
# Capacity benchmark: for each row (players x updates per second) runs the built server
# and then the reference relay under the same load from bench/loadgen, and prints a
# table of the two side by side. Runs in a private network namespace when it can, so it
# never meets another server on this machine.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: bench/capacity.sh [options] [BUILD_DIR]

Measures what the game server carries on this machine, next to a minimal fan-out relay
(bench/relay) measured in the same run under the same load. For each row it starts
BUILD_DIR/server in a scratch directory, logs in the players with BUILD_DIR/bench/loadgen
in rooms of six, starts every game, sends field and level updates for the window, stops
the server with SIGTERM, then does the same against the relay. It prints one Markdown
table comparing the two.

BUILD_DIR defaults to the build/ directory of the source tree.

Options:
  --row PxR      a row of P players sending R updates per second each; repeatable
                 (default: --row 60x5 --row 600x5 --row 3000x5 --row 10000x1)
  --window S     seconds of updates per run, after everyone is in a game (default 15)
  --grace S      seconds to wait for late messages after the window (default 3)
  --settle S     pause after the last login before memory is sampled (default 0.5)
  --no-netns     use the machine's loopback even when a private namespace is possible
                 (the ports 31457, 31458, 31456 and 31459 must then be free)
  --keep         keep the scratch directories (server logs, raw loadgen output)
  --check        exit with status 1 when a run fails, loses an update or drops a
                 connection
  --websocket    also run every row against the server with every player on a
                 WebSocket of the web port (31458), and print a second table: the
                 server over WebSocket vs the same server over plain TCP, same run
  --pin          run the server (and the relay) on one core and the load generator on
                 the others (taskset; needs two cores or more), so that the load
                 generator's threads never take the core of what they measure
  --watchers N   also run every row against the server with N watchers on the web
                 port (/watch), spread evenly over the rooms' channels and in before
                 the window, and print a table of the players' figures with the
                 watchers vs the same row without them, same run, with what the
                 watchers received (watchers refused or closed are errors)
  --pairs N      with --watchers, measure each row N times without and with the
                 watchers, alternating which goes first (default 1), and judge by the
                 median of the N same-pair p99 ratios: one pair cannot tell 10 % from
                 the noise of a shared or virtual machine
  --status-reader
                 also run every row against the server with one reader fetching
                 /status.json from the web port over and over through the window (as
                 the lobby pages of many people would), and print a table of the
                 players' figures with the reader vs the same row without it, same run
  -h, --help     this text

Columns (server vs relay, the ratio in brackets):
  relayed/s      updates received by all players per second of the window; the
                 relay's figure is what this machine can move at all
  p99 latency    99th percentile from sending an update to its receipt by a peer
  CPU s          processor time (user + system) of the server / relay process from its
                 start to the end of the run, login included
  login s        time to log in every player (connect, login line, team statement,
                 greeting) vs the time for the relay to accept as many connections and
                 answer the login line of each; both a room at a time: a room's six
                 connect together, the next room once all six hold a player number
  lost           updates that had not reached every room member by the end of the grace
                 time, server / relay
  KiB/idle player  server resident memory with every player logged in and idle, minus
                 the memory before the first login, divided by the number of players

The --watchers table (with watchers vs without, same run): watchers in of those asked;
the players' relayed/s, p99 and CPU with the watchers vs without (ratios in brackets);
what the watchers received in the window (game messages per second, KiB per second);
the players' updates that reached the watchers vs what should have (every update of
their channel); watcher errors (refused, closed, never answered); and "within 10 %":
whether the players' relayed/s and p99 with watchers are within 10 % of those without.
With --pairs N, the line shows the pair whose p99 ratio is the median (the lower middle
one for an even N), "within 10 %" takes that median and the lowest relayed/s ratio of
all pairs, a line under the table lists every pair's p99 ratio, and another gives the
median p99 of the rows with watchers and of the rows without (the rows without are one
sample, whichever row they were paired with).

The server runs with a game.conf that only sets maxchannels (players / 6, rounded up,
plus two), so every room of six gets a default channel of six places. Run nothing else
heavy meanwhile: the server, the relay and the load generator share the machine's
cores (with --pin, the server or the relay has the first core this script may use and
the load generator the rest).
EOF
}

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$script_dir")

rows=()
window=15
grace=3
settle=0.5
use_netns=1
keep=0
check=0
websocket=0
pin=0
watchers=0
status_reader=0
pairs=1
build_dir=""
original_args=("$@")

is_seconds() { [[ $1 =~ ^[0-9]+([.][0-9]+)?$ ]]; }

while [ $# -gt 0 ]; do
  case $1 in
    -h|--help) usage; exit 0 ;;
    --row)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*x[0-9]+([.][0-9]+)?$ ]] || { echo "capacity.sh: --row needs PxR, for example 600x5" >&2; exit 2; }
      rows+=("$2"); shift 2 ;;
    --window|--grace|--settle)
      [ $# -ge 2 ] && is_seconds "$2" || { echo "capacity.sh: $1 needs a number of seconds" >&2; exit 2; }
      case $1 in --window) window=$2 ;; --grace) grace=$2 ;; --settle) settle=$2 ;; esac
      shift 2 ;;
    --no-netns) use_netns=0; shift ;;
    --keep) keep=1; shift ;;
    --check) check=1; shift ;;
    --websocket) websocket=1; shift ;;
    --pin) pin=1; shift ;;
    --status-reader) status_reader=1; shift ;;
    --watchers)
      [ $# -ge 2 ] && [[ $2 =~ ^[0-9]+$ ]] || { echo "capacity.sh: --watchers needs a number" >&2; exit 2; }
      watchers=$((10#$2)); shift 2 ;;
    --pairs)
      [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]*$ ]] || { echo "capacity.sh: --pairs needs a number from 1" >&2; exit 2; }
      pairs=$((10#$2)); shift 2 ;;
    -*) echo "capacity.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
    *)
      [ -z "$build_dir" ] || { echo "capacity.sh: one BUILD_DIR only" >&2; exit 2; }
      build_dir=$1; shift ;;
  esac
done
[ ${#rows[@]} -gt 0 ] || rows=(60x5 600x5 3000x5 10000x1)
[ -n "$build_dir" ] || build_dir="$source_dir/build"
build_dir=$(cd "$build_dir" 2>/dev/null && pwd) || { echo "capacity.sh: no build directory $build_dir" >&2; exit 2; }

server_bin="$build_dir/server"
loadgen_bin="$build_dir/bench/loadgen"
relay_bin="$build_dir/bench/relay"
for binary in "$server_bin" "$loadgen_bin" "$relay_bin"; do
  [ -x "$binary" ] || { echo "capacity.sh: $binary is missing; build first: cmake --build $build_dir -j2" >&2; exit 2; }
done

# --pin: the cores this script may use, as taskset lists them; the first is the server's.
cores=()
if [ $pin -eq 1 ]; then
  command -v taskset >/dev/null || { echo "capacity.sh: --pin needs taskset (util-linux)" >&2; exit 2; }
  allowed=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
  IFS=, read -r -a ranges <<<"$allowed"
  for range in "${ranges[@]}"; do
    first=${range%-*}
    last=${range#*-}
    for ((core = first; core <= last; core++)); do cores+=("$core"); done
  done
  if [ ${#cores[@]} -lt 2 ]; then
    echo "capacity.sh: --pin needs two cores or more; this script may use ${allowed:-none}" >&2
    exit 2
  fi
fi
# The command prefix that puts a process on its cores: "server" or "loadgen".
on_cores() {
  [ $pin -eq 1 ] || return 0
  local list
  if [ "$1" = server ]; then
    list=${cores[0]}
  else
    list=$(IFS=,; echo "${cores[*]:1}")
  fi
  echo "taskset -c $list"
}

# A private network namespace: re-run this script inside one, with the loopback up.
if [ "${LINEBLOX_CAPACITY_NETNS:-}" != "inside" ] && [ $use_netns -eq 1 ]; then
  if command -v unshare >/dev/null && command -v ip >/dev/null && unshare -n true 2>/dev/null; then
    LINEBLOX_CAPACITY_NETNS=inside exec unshare -n -- "$BASH" "${BASH_SOURCE[0]}" "${original_args[@]}"
  fi
  echo "note: no private network namespace here (it needs unshare, ip and the right to"
  echo "      create one); running on the machine's loopback, serialised with the tests."
  use_netns=0
fi
if [ "${LINEBLOX_CAPACITY_NETNS:-}" = "inside" ]; then
  ip link set lo up
else
  # Shared loopback: take the lock the end-to-end tests take in the same situation.
  exec 9>/tmp/lineblox-e2e.lock
  command -v flock >/dev/null && flock 9
fi

GAME_PORT=31457
RELAY_PORT=31459
WEB_PORT=31458

if [ $use_netns -eq 0 ] && [ "${LINEBLOX_CAPACITY_NETNS:-}" != "inside" ]; then
  for port in $GAME_PORT 31456 $RELAY_PORT $WEB_PORT; do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
      echo "capacity.sh: port $port is in use on this machine; stop what listens there" >&2
      exit 2
    fi
  done
fi

# Every player and watcher needs a descriptor in the load generator and one in the server.
ulimit -n "$(ulimit -Hn)" 2>/dev/null || true
max_players=0
for row in "${rows[@]}"; do
  players=${row%x*}
  [ "$players" -gt "$max_players" ] && max_players=$players
done
if [ "$(ulimit -n)" != unlimited ] && [ "$(ulimit -n)" -lt $((max_players + watchers + 64)) ]; then
  echo "capacity.sh: the descriptor limit ($(ulimit -n)) is too low for $max_players players and $watchers watchers;" >&2
  echo "             raise the hard limit (ulimit -Hn, limits.conf)" >&2
  exit 2
fi

scratch_dirs=()
server_pid=""
relay_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill -KILL "$server_pid" 2>/dev/null || true
  [ -n "$relay_pid" ] && kill -KILL "$relay_pid" 2>/dev/null || true
  if [ $keep -eq 0 ]; then
    for dir in "${scratch_dirs[@]}"; do rm -rf "$dir"; done
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# True while the process runs (a zombie left for a parent that does not reap counts as gone).
running() {
  local state
  state=$(awk '{ sub(/.*\) /, ""); print $1 }' "/proc/$1/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

stop_process() {
  local pid=$1 i
  kill -TERM "$pid" 2>/dev/null || return 0
  for ((i = 0; i < 200; i++)); do
    running "$pid" || return 0
    sleep 0.05
  done
  echo "capacity.sh: process $pid did not stop on SIGTERM; killing it" >&2
  kill -KILL "$pid" 2>/dev/null || true
}

start_server() {
  local dir=$1 players=$2 i
  printf 'maxchannels=%d\n' $(((players + 5) / 6 + 2)) >"$dir/game.conf"
  if ! (cd "$dir" && HOSTNAME=lineblox.local $(on_cores server) "$server_bin" >"$dir/server.out" 2>&1); then
    echo "capacity.sh: the server did not start:" >&2
    cat "$dir/server.out" >&2
    return 1
  fi
  for ((i = 0; i < 100; i++)); do
    if [ -s "$dir/game.pid" ]; then
      server_pid=$(cat "$dir/game.pid")
      return 0
    fi
    sleep 0.05
  done
  echo "capacity.sh: the server wrote no game.pid" >&2
  return 1
}

start_relay() {
  local dir=$1 i
  $(on_cores server) "$relay_bin" --port $RELAY_PORT >"$dir/relay.out" 2>&1 &
  relay_pid=$!
  for ((i = 0; i < 100; i++)); do
    grep -q listening "$dir/relay.out" 2>/dev/null && return 0
    running "$relay_pid" || break
    sleep 0.05
  done
  echo "capacity.sh: the relay did not start:" >&2
  cat "$dir/relay.out" >&2
  return 1
}

# Runs the load generator; its RESULT line goes to the file named by $3.
run_loadgen() {
  local dir=$1 mode=$2 out=$3 players=$4 rate=$5 pid=$6
  local args=(--players "$players" --rate "$rate" --window "$window" --grace "$grace"
              --settle "$settle" --pid "$pid")
  case $mode in
    relay) args+=(--relay --port $RELAY_PORT) ;;
    web) args+=(--websocket --port $WEB_PORT) ;;
    watch) args+=(--port $GAME_PORT --watchers "$watchers" --web-port $WEB_PORT) ;;
    status) args+=(--port $GAME_PORT --status-reader --web-port $WEB_PORT) ;;
    *) args+=(--port $GAME_PORT) ;;
  esac
  $(on_cores loadgen) "$loadgen_bin" "${args[@]}" >"$dir/loadgen-$mode.out" 2>&1 || true
  sed 's/^/    /' "$dir/loadgen-$mode.out" | grep -v '^    RESULT' || true
  grep '^RESULT ' "$dir/loadgen-$mode.out" | tail -n 1 >"$out" || echo "RESULT mode=$mode status=failed" >"$out"
}

# One run of the server under the load generator in mode $2 (server, watch, web): starts
# it, runs the load, stops it. The RESULT line goes to the file named by $3.
run_server() {
  local dir=$1 mode=$2 out=$3 players=$4 rate=$5
  if start_server "$dir" "$players"; then
    run_loadgen "$dir" "$mode" "$out" "$players" "$rate" "$server_pid"
    stop_process "$server_pid"
  else
    echo "RESULT mode=$mode status=failed" >"$out"
  fi
  server_pid=""
}

cpu_model=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
echo "capacity benchmark: $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores (${cpu_model:-unknown cpu})"
echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "window ${window} s, grace ${grace} s, server $server_bin"
if [ "${LINEBLOX_CAPACITY_NETNS:-}" = "inside" ]; then
  echo "private network namespace: yes"
else
  echo "private network namespace: no (the machine's loopback)"
fi
if [ $pin -eq 1 ]; then
  echo "pinned: server and relay on core ${cores[0]}, load generator on $(IFS=,; echo "${cores[*]:1}")"
fi
echo

results_dir=$(mktemp -d /tmp/lineblox-capacity-XXXXXX)
scratch_dirs+=("$results_dir")
for row in "${rows[@]}"; do
  players=${row%x*}
  rate=${row#*x}
  dir=$(mktemp -d /tmp/lineblox-capacity-XXXXXX)
  scratch_dirs+=("$dir")
  echo "== $players players x $rate updates/s: server"
  run_server "$dir" server "$results_dir/$row.server" "$players" "$rate"
  if [ "$watchers" -gt 0 ]; then
    # Pair 1 is the run above and one with the watchers after it; every further pair
    # swaps which goes first, so neither side always has the machine's later state.
    cp "$results_dir/$row.server" "$results_dir/$row.base.1"
    for ((pair = 1; pair <= pairs; pair++)); do
      sides=(base watch)
      [ "$pair" -eq 1 ] && sides=(watch)
      [ $((pair % 2)) -eq 0 ] && sides=(watch base)
      suffix=""
      [ "$pairs" -gt 1 ] && suffix=" (pair $pair of $pairs)"
      for side in "${sides[@]}"; do
        if [ "$side" = watch ]; then
          echo "== $players players x $rate updates/s: server, with $watchers watchers$suffix"
          run_server "$dir" watch "$results_dir/$row.watch.$pair" "$players" "$rate"
        else
          echo "== $players players x $rate updates/s: server$suffix"
          run_server "$dir" server "$results_dir/$row.base.$pair" "$players" "$rate"
        fi
      done
    done
  fi
  if [ $status_reader -eq 1 ]; then
    echo "== $players players x $rate updates/s: server, with a reader of /status.json"
    run_server "$dir" status "$results_dir/$row.status" "$players" "$rate"
  fi
  if [ $websocket -eq 1 ]; then
    echo "== $players players x $rate updates/s: server, every player on a WebSocket"
    run_server "$dir" web "$results_dir/$row.web" "$players" "$rate"
  fi
  echo "== $players players x $rate updates/s: relay"
  if start_relay "$dir"; then
    run_loadgen "$dir" relay "$results_dir/$row.relay" "$players" "$rate" "$relay_pid"
    stop_process "$relay_pid"
    wait "$relay_pid" 2>/dev/null || true
  else
    echo "RESULT mode=relay status=failed" >"$results_dir/$row.relay"
  fi
  relay_pid=""
  [ $keep -eq 1 ] && echo "   (files kept in $dir)"
done

echo
echo "load average at end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
verdict=0
# Each row's result of the run $1 and then of the run $2 it is set beside, one line each.
pair_lines() {
  for row in "${rows[@]}"; do
    for side in "$1" "$2"; do echo "row=$row $(cat "$results_dir/$row.$side")"; done
  done
}
pair_lines server relay | awk -v check=$check '
  function commas(x,    s, neg) {
    s = sprintf("%.0f", x); neg = ""
    if (s ~ /^-/) { neg = "-"; s = substr(s, 2) }
    while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]([,]|$)/, ",&", s)
    return neg s
  }
  function ms(x) { return x >= 1000 ? sprintf("%.1f s", x / 1000) : sprintf("%.1f ms", x) }
  function secs(x) { return x < 0.1 ? sprintf("%.3f", x) : x < 10 ? sprintf("%.2f", x) : sprintf("%.1f", x) }
  function ratio(a, b) { return b > 0 ? sprintf("%.2f", a / b) : "-" }
  function times(a, b) { return b > 0 ? sprintf("%.1f×", a / b) : "-" }
  {
    delete v
    for (i = 1; i <= NF; i++) if (split($i, kv, "=") == 2) v[kv[1]] = kv[2]
    key = NR % 2 == 1 ? "s" : "r"
    for (k in v) r[key, k] = v[k]
    if (key == "r") {
      split(r["s", "row"], pr, "x")
      label = commas(pr[1]) " × " pr[2]
      if (r["s", "status"] != "ok" || r["r", "status"] != "ok") {
        rows[++n] = "| " label " | " (r["s", "status"] != "ok" ? "server run failed" : "") \
                    (r["r", "status"] != "ok" ? " relay run failed" : "") " | | | | | |"
        bad = 1
      } else {
        rows[++n] = sprintf("| %s | %s vs %s (%s) | %s vs %s (%s) | %s vs %s (%s) | %s vs %s (%s) | %s / %s | %.2f |",
          label,
          commas(r["s", "relayed_per_s"]), commas(r["r", "relayed_per_s"]),
          ratio(r["s", "relayed_per_s"], r["r", "relayed_per_s"]),
          ms(r["s", "p99_ms"]), ms(r["r", "p99_ms"]), times(r["s", "p99_ms"], r["r", "p99_ms"]),
          secs(r["s", "cpu_s"]), secs(r["r", "cpu_s"]), times(r["s", "cpu_s"], r["r", "cpu_s"]),
          secs(r["s", "login_s"]), secs(r["r", "login_s"]), times(r["s", "login_s"], r["r", "login_s"]),
          commas(r["s", "lost"]), commas(r["r", "lost"]),
          r["s", "rss_per_player_kib"])
        if (r["s", "lost"] + r["r", "lost"] + r["s", "dropped"] + r["r", "dropped"] > 0) bad = 1
      }
      delete r
    }
  }
  END {
    print "| players × updates/s | relayed/s server vs relay | p99 latency server vs relay | CPU s server vs relay | login s server vs relay accept | lost server / relay | KiB/idle player |"
    print "|---|---|---|---|---|---|---|"
    for (i = 1; i <= n; i++) print rows[i]
    if (check && bad) exit 1
  }' || verdict=1

# What the tables below share: thousands commas, durations, ratios, fields(), which
# reads the key=value fields of the line into v, and print_table().
compare_functions='
    function commas(x,    s) {
      s = sprintf("%.0f", x)
      while (s ~ /[0-9][0-9][0-9][0-9]/) sub(/[0-9][0-9][0-9]([,]|$)/, ",&", s)
      return s
    }
    function ms(x) { return x >= 1000 ? sprintf("%.1f s", x / 1000) : x < 10 ? sprintf("%.2f ms", x) : sprintf("%.1f ms", x) }
    function secs(x) { return x < 0.1 ? sprintf("%.3f", x) : x < 10 ? sprintf("%.2f", x) : sprintf("%.1f", x) }
    function times(a, b) { return b > 0 ? sprintf("%.2f×", a / b) : "-" }
    # The median of x[1..n] (x is left sorted).
    function median(x, n,    i, j, t) {
      for (i = 2; i <= n; i++) {
        t = x[i]
        for (j = i - 1; j >= 1 && x[j] > t; j--) x[j + 1] = x[j]
        x[j + 1] = t
      }
      return n % 2 ? x[(n + 1) / 2] : (x[n / 2] + x[n / 2 + 1]) / 2
    }
    function fields(    i, kv) {
      delete v
      for (i = 1; i <= NF; i++) if (split($i, kv, "=") == 2) v[kv[1]] = kv[2]
    }
    # The table: its header, the rule under it, its rows; with --check, a bad row fails.
    function print_table(header,    rule, i) {
      print header
      rule = header
      gsub(/[^|]+/, "---", rule)
      print rule
      for (i = 1; i <= n; i++) print rows[i]
      if (check && bad) exit 1
    }
'
# For the tables that set one run beside another, after compare_functions.
pair_functions='
    # The lines come two by two: the run compared, then the run it is set beside. Keeps
    # them in r["a", key] and r["b", key]; true once both of a row are in, with its label
    # and whether either run failed.
    function pair_in(    k, side) {
      fields()
      side = NR % 2 == 1 ? "a" : "b"
      for (k in v) r[side, k] = v[k]
      if (side == "a") return 0
      split(r["a", "row"], pr, "x")
      label = commas(pr[1]) " × " pr[2]
      pair_failed = r["a", "status"] != "ok" || r["b", "status"] != "ok"
      return 1
    }
    function failed_row() {
      rows[++n] = "| " label " | run failed | | | | | |"
      bad = 1
    }
    # The table gives pair_row(), the row of a pair whose runs both ended well.
    pair_in() {
      if (pair_failed) failed_row(); else pair_row()
      delete r
    }
'
# The same server with every player on a WebSocket, against its plain TCP run above.
if [ $websocket -eq 1 ]; then
  echo
  pair_lines web server | awk -v check=$check "$compare_functions$pair_functions"'
    function pair_row() {
      rows[++n] = sprintf("| %s | %s vs %s | %s vs %s (%s) | %s vs %s (%s) | %s vs %s (%s) | %s / %s | %.2f vs %.2f |",
        label, commas(r["a", "relayed_per_s"]), commas(r["b", "relayed_per_s"]),
        ms(r["a", "p99_ms"]), ms(r["b", "p99_ms"]), times(r["a", "p99_ms"], r["b", "p99_ms"]),
        secs(r["a", "cpu_s"]), secs(r["b", "cpu_s"]), times(r["a", "cpu_s"], r["b", "cpu_s"]),
        secs(r["a", "login_s"]), secs(r["b", "login_s"]), times(r["a", "login_s"], r["b", "login_s"]),
        commas(r["a", "lost"]), commas(r["b", "lost"]),
        r["a", "rss_per_player_kib"], r["b", "rss_per_player_kib"])
      if (r["a", "lost"] + r["a", "dropped"] > 0) bad = 1
    }
    END { print_table("| players × updates/s | relayed/s WebSocket vs TCP | p99 latency WebSocket vs TCP | CPU s WebSocket vs TCP | login s WebSocket vs TCP | lost WebSocket / TCP | KiB/idle player WebSocket vs TCP |") }' || verdict=1
fi
# The same server with a reader of /status.json, against its run without it above.
if [ $status_reader -eq 1 ]; then
  echo
  pair_lines status server | awk -v check=$check "$compare_functions$pair_functions"'
    function pair_row() {
      rows[++n] = sprintf("| %s | %s vs %s (%.3f) | %s vs %s (%s) | %s vs %s (%s) | %s / %s | %.1f/s, %s KiB each | %s |",
        label, commas(r["a", "relayed_per_s"]), commas(r["b", "relayed_per_s"]),
        r["b", "relayed_per_s"] > 0 ? r["a", "relayed_per_s"] / r["b", "relayed_per_s"] : 0,
        ms(r["a", "p99_ms"]), ms(r["b", "p99_ms"]), times(r["a", "p99_ms"], r["b", "p99_ms"]),
        secs(r["a", "cpu_s"]), secs(r["b", "cpu_s"]), times(r["a", "cpu_s"], r["b", "cpu_s"]),
        commas(r["a", "lost"]), commas(r["b", "lost"]),
        r["a", "status_per_s"],
        r["a", "status_fetches"] > 0 ? commas(r["a", "status_bytes"] / r["a", "status_fetches"] / 1024) : "-",
        commas(r["a", "status_errors"]))
      if (r["a", "lost"] + r["a", "dropped"] + r["a", "status_errors"] > 0) bad = 1
    }
    END { print_table("| players × updates/s | relayed/s with vs without the reader | p99 latency with vs without | CPU s with vs without | lost with / without | /status.json answers | reader errors |") }' || verdict=1
fi
# The same server with watchers, against its run without them above.
if [ "$watchers" -gt 0 ]; then
  echo
  for row in "${rows[@]}"; do
    for ((pair = 1; pair <= pairs; pair++)); do
      for side in watch base; do echo "row=$row pair=$pair $(cat "$results_dir/$row.$side.$pair")"; done
    done
  done | awk -v check=$check -v watchers="$watchers" -v pairs="$pairs" "$compare_functions"'
    # Input: for every row, its pairs in order, each as the run with watchers (w) and
    # the run without (t). A row is printed once its last pair is in.
    {
      fields()
      key = NR % 2 == 1 ? "w" : "t"
      p = v["pair"]
      for (k in v) r[p, key, k] = v[k]
      if (key == "w" || p + 0 < pairs + 0) next
      split(v["row"], pr, "x")
      label = commas(pr[1]) " × " pr[2]
      failed = 0; lowest = -1; m = 0; list = ""
      for (q = 1; q <= pairs; q++) {
        if (r[q, "w", "status"] != "ok" || r[q, "t", "status"] != "ok") { failed = 1; continue }
        relayed[q] = r[q, "t", "relayed_per_s"] > 0 ? r[q, "w", "relayed_per_s"] / r[q, "t", "relayed_per_s"] : 0
        if (lowest < 0 || relayed[q] < lowest) lowest = relayed[q]
        ratio[q] = r[q, "t", "p99_ms"] > 0 ? r[q, "w", "p99_ms"] / r[q, "t", "p99_ms"] : 0
        list = list (list == "" ? "" : ", ") sprintf("%.2f", ratio[q])
        # Insertion by p99 ratio: order[1..m] are the pairs sorted so far.
        for (j = m; j >= 1 && ratio[order[j]] > ratio[q]; j--) order[j + 1] = order[j]
        order[j + 1] = q; m++
        if (r[q, "w", "lost"] + r[q, "w", "dropped"] + r[q, "w", "watcher_errors"] + r[q, "w", "watcher_missing"] > 0 ||
            r[q, "w", "watchers_in"] + 0 < watchers + 0) bad = 1
      }
      if (failed) {
        rows[++n] = "| " label " | run failed | | | | | | | |"
        bad = 1
      } else {
        q = order[int((pairs + 1) / 2)]
        within = lowest >= 0.9 && ratio[q] > 0 && ratio[q] <= 1.1 ? "yes" : "no"
        rows[++n] = sprintf("| %s | %s of %s | %s vs %s (%.3f) | %s vs %s (%s) | %s vs %s (%s) | %s / %s | %s/s, %.1f KiB/s | %s of %s | %s | %s |",
          label, commas(r[q, "w", "watchers_in"]), commas(watchers),
          commas(r[q, "w", "relayed_per_s"]), commas(r[q, "t", "relayed_per_s"]), relayed[q],
          ms(r[q, "w", "p99_ms"]), ms(r[q, "t", "p99_ms"]), times(r[q, "w", "p99_ms"], r[q, "t", "p99_ms"]),
          secs(r[q, "w", "cpu_s"]), secs(r[q, "t", "cpu_s"]), times(r[q, "w", "cpu_s"], r[q, "t", "cpu_s"]),
          commas(r[q, "w", "lost"]), commas(r[q, "t", "lost"]),
          commas(r[q, "w", "watcher_messages_per_s"]), r[q, "w", "watcher_kib_per_s"],
          commas(r[q, "w", "watcher_delivered"]), commas(r[q, "w", "watcher_expected"]),
          commas(r[q, "w", "watcher_errors"]), within)
        if (pairs > 1) {
          notes[++notes_n] = sprintf("%s: p99 with vs without watchers, pair by pair: %s; median %.2f×, lowest relayed/s ratio %.3f",
                                     label, list, ratio[q], lowest)
          # The rows without watchers are one sample however they were paired: the median
          # p99 of each side tells a run-to-run swing apart from a ratio.
          for (q = 1; q <= pairs; q++) { with_p99[q] = r[q, "w", "p99_ms"]; without_p99[q] = r[q, "t", "p99_ms"] }
          with_median = median(with_p99, pairs); without_median = median(without_p99, pairs)
          notes[++notes_n] = sprintf("%s: median p99 of the %d rows with watchers %s, of the %d without %s (%s)",
                                     label, pairs, ms(with_median), pairs, ms(without_median),
                                     times(with_median, without_median))
        }
      }
      delete r; delete relayed; delete ratio; delete order; delete with_p99; delete without_p99
    }
    END {
      print "| players × updates/s | watchers in | players relayed/s with vs without watchers | p99 latency with vs without | CPU s with vs without | lost with / without | watchers received | watcher updates received | watcher errors | within 10 % |"
      print "|---|---|---|---|---|---|---|---|---|---|"
      for (i = 1; i <= n; i++) print rows[i]
      if (notes_n > 0) print ""
      for (i = 1; i <= notes_n; i++) print notes[i]
      if (check && bad) exit 1
    }' || verdict=1
fi
exit $verdict
