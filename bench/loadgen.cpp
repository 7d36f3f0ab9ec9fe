// Load generator: logs in N players in rooms of six the way game clients do (an encoded
// login line with a fresh key, the team statement, the chanop starts each room's game),
// then sends field and level updates at a fixed rate per player for a timed window and
// reports relayed messages per second, lost updates, latency percentiles, the login time
// and what the process under test (--pid) used. With --watchers, watchers of the games'
// channels join before the window and count what they receive. Epoll and non-blocking
// sockets: the players on the main thread, the watchers on a thread of their own.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "login_encoder.h"
#include "net/websocket_session.h"
#include "process_usage.h"
#include "update_wire.h"
#include "watch_stream.h"

namespace {

using namespace bench;

// Used unless --port is given; with --websocket and no --port, parse_options replaces it with the
// web port once the whole command line has been read.
constexpr int DEFAULT_GAME_PORT = 31457;
constexpr int DEFAULT_WEB_PORT = 31458;
// The opening handshake of --websocket players; the answer must carry this accept value.
constexpr std::string_view UPGRADE_REQUEST =
    "GET /play HTTP/1.1\r\nHost: lineblox.local:31458\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";
// Answer that belongs to the fixed key in UPGRADE_REQUEST: the WebSocket standard derives one from
// the other, so changing the key without this value makes on_socket_bytes fail the run at the
// first player's upgrade.
constexpr std::string_view UPGRADE_ACCEPT = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
// Bound on what is collected while the blank line that ends the answer's head has not come; it is
// checked only while that end is missing, so game data arriving right behind a complete head does
// not count against it.
constexpr std::size_t UPGRADE_ANSWER_MAX = 4096;
constexpr std::string_view CLIENT_VERSION = "1.13";
// The trailing blank is part of the prefix, so cutting the prefix off leaves the bare number:
// "playernum 3" gives "3", which parse_number accepts, while a leading blank would make it refuse.
constexpr std::string_view MSG_PLAYERNUM = "playernum ";
constexpr std::string_view MSG_PLAYERJOIN = "playerjoin ";
constexpr std::string_view MSG_NOCONNECTING = "noconnecting";
constexpr std::string_view MSG_NEWGAME = "newgame ";

constexpr std::size_t READ_CHUNK = 64 * 1024;
// With READ_CHUNK this lets one socket take up to 4 x 64 KiB = 256 KiB per event. Epoll is used
// level-triggered here, so whatever is left unread is reported again by the next wait and nothing
// is forgotten.
constexpr int READS_PER_EVENT = 4;  // then other sockets get their turn
constexpr int MAX_EVENTS = 1024;
// Compared with the bytes kept in Connection::partial after a read; above it on_bytes throws them
// away, so that a peer sending no terminator cannot make the buffer grow without end.
constexpr std::size_t MAX_PARTIAL = 1 << 20;  // a message without end this long is garbage
constexpr int IDLE_WAIT_MS = 100;             // wake-up while nothing is scheduled
// Room for what is open besides the players' and watchers' sockets: the standard streams, the
// epoll descriptors and the status reader's socket among them. run() adds it to the limit it asks
// for, for example 60 + 0 + 32 = 92.
constexpr int SPARE_DESCRIPTORS = 32;
// Watchers whose upgrade is under way at once: few enough to stay under the server's
// cap on connections from one address that are not in yet.
constexpr int WATCHERS_IN_FLIGHT = 8;
constexpr int WATCHER_NICE = 19;

constexpr int EXIT_OK = 0;
constexpr int EXIT_USAGE = 1;
constexpr int EXIT_SETUP_FAILED = 2;  // could not log everyone in, or start the games
constexpr int EXIT_NOT_CLEAN = 3;     // --strict: something lost, dropped or unexpected

using Nanos = std::int64_t;

// Steady clock, so a change of the system time cannot bend a latency or a deadline. Both threads
// read the same clock, which is what lets a watcher's receipt time be subtracted from the send
// time taken on the players' thread.
Nanos now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Rounds to the nearest nanosecond instead of cutting off, so a decimal fraction that a double
// holds slightly too low still gives the whole value: 0.5 s is 500,000,000 ns.
Nanos seconds_to_ns(double seconds) { return static_cast<Nanos>(std::llround(seconds * 1e9)); }
double ns_to_seconds(Nanos ns) { return static_cast<double>(ns) / 1e9; }
double ns_to_ms(double ns) { return ns / 1e6; }

const char* const USAGE =
    "Usage: loadgen [options]\n"
    "\n"
    "Logs in --players game clients in rooms of six, has each room's chanop start its game,\n"
    "then sends field (\"f\") and level (\"lvl\") updates, alternately, at --rate updates per\n"
    "second per player for --window seconds, and reports what came back.\n"
    "\n"
    "Options:\n"
    "  --host ADDR          server address (default 127.0.0.1)\n"
    "  --port N             server port (default 31457, 31458 with --websocket)\n"
    "  --websocket          players connect to the web port and play over a WebSocket at\n"
    "                       /play, one binary message per line sent\n"
    "  --players N          players to log in (default 60)\n"
    "  --rate R             updates per second per player (default 5)\n"
    "  --window S           seconds of updates after everyone is in a game (default 15)\n"
    "  --grace S            seconds to wait after the window for late messages (default 3)\n"
    "  --settle S           pause after the last login before memory is sampled (default 0.5)\n"
    "  --login-timeout S    give up when the login makes no progress this long (default 60)\n"
    "  --relay              talk to the reference relay: it answers the login line with a\n"
    "                       place (\"playernum N\"); no team statement, no game start\n"
    "  --pid PID            sample this process's CPU time and resident memory\n"
    "  --nick-prefix TEXT   nicknames are TEXT followed by the player's index (default lb)\n"
    "  --seed N             seed of the login keys (default: random)\n"
    "  --watchers N         once every game runs, N watchers connect to the web port\n"
    "                       (/watch, port 31458 or --web-port) spread evenly over the\n"
    "                       rooms' channels, before the window; they read, count and\n"
    "                       discard what they get, on a thread of their own that yields\n"
    "                       the cores to the players' (nice 19) (default 0)\n"
    "  --status-reader      through the window, one reader fetches /status.json from the\n"
    "                       web port again and again, one request per connection, as\n"
    "                       the lobby pages of many people would; on a thread of its\n"
    "                       own at nice 19; an answer that is not a whole 200 is an\n"
    "                       error\n"
    "  --web-port N         the web port the watchers and the status reader use\n"
    "                       (default 31458)\n"
    "  --strict             exit with status 3 when an update was lost, a connection\n"
    "                       dropped, an unexpected update arrived, or a watcher was\n"
    "                       refused, closed or missed an update\n"
    "  -h, --help           this text\n"
    "\n"
    "Rooms are filled one at a time: the six players of a room connect together and the\n"
    "next room connects once all six hold a player number, so the server places each room\n"
    "in a channel of its own (it needs channels of six and enough of them).\n"
    "An update is lost when it has not reached every room member it is relayed to (the\n"
    "other five for \"f\", all six for \"lvl\") by the end of the grace time. Relayed/s counts\n"
    "the updates received by all players during the window, divided by its length.\n"
    "A watcher is in when its first game message arrives; one refused (closed at once,\n"
    "or no upgrade), closed later or unanswered is an error, counted with its reason.\n"
    "Watchers expect every update of their channel's players, and are reported apart:\n"
    "the players' figures never include them.\n"
    "Run it against a server of your own: other players in its channels upset the count.\n"
    "\n"
    "Exit status: 0 done, 1 usage, 2 login or game start failed, 3 (--strict) not clean.\n"
    "The last line of output is RESULT followed by key=value pairs.\n";

// Filled by parse_options and constant afterwards. LoadGenerator and WatcherPool keep references
// to it, the latter reading it from its own thread without a lock, so it has to outlive both and
// must not change while they run.
struct Options {
  std::string host = "127.0.0.1";
  int port = DEFAULT_GAME_PORT;
  int players = 60;
  double rate = 5;
  double window_s = 15;
  double grace_s = 3;
  double settle_s = 0.5;
  double login_timeout_s = 60;
  bool relay = false;
  bool websocket = false;
  // Tells an explicit --port 31457 from the default of the same value; only the default gives way
  // to the web port under --websocket.
  bool port_given = false;
  // 0 means that no process was named; the option parser refuses 0 and negative values from the
  // command line.
  pid_t pid = 0;
  std::string nick_prefix = "lb";
  // Empty means a fresh random seed per run. An optional is needed because 0 is a valid seed to
  // ask for.
  std::optional<unsigned> seed;
  bool strict = false;
  int watchers = 0;
  bool status_reader = false;
  int web_port = DEFAULT_WEB_PORT;
};

template <typename T>
bool parse_number(std::string_view text, T& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size();
}

bool parse_seconds(std::string_view text, double& out) {
  // from_chars for double is in libstdc++ 11 and later.
  if (!parse_number(text, out)) return false;
  // from_chars also reads "inf" and "nan" as doubles, so finiteness needs its own test; an
  // infinite time could not be turned into nanoseconds. Zero passes here, and options that need a
  // positive value test for that themselves.
  return std::isfinite(out) && out >= 0;
}

// Returns nothing when the program should exit with `exit_status`.
std::optional<Options> parse_options(int argc, char** argv, int& exit_status) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view value;
    bool has_inline_value = false;
    // Splits "--rate=5" at the first '=' into the option and its value. A later '=' stays in the
    // value, so "--nick-prefix=a=b" gives the prefix "a=b".
    if (const auto eq = arg.find('='); arg.starts_with("--") && eq != std::string_view::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      has_inline_value = true;
    }
    // Fetches the option's value from the inline part or else from the next argument, moving i
    // past it so that the loop does not take the value for an option. False when the command line
    // ends first. An empty inline value counts as present, so options that cannot use one test for
    // it.
    auto take_value = [&]() -> bool {
      if (has_inline_value) return true;
      if (i + 1 >= argc) return false;
      value = argv[++i];
      return true;
    };
    bool ok = true;
    if (arg == "-h" || arg == "--help") {
      std::fputs(USAGE, stdout);
      exit_status = EXIT_OK;
      return std::nullopt;
    } else if (arg == "--relay") {
      options.relay = true;
    } else if (arg == "--strict") {
      options.strict = true;
    } else if (arg == "--websocket") {
      options.websocket = true;
    } else if (arg == "--host") {
      ok = take_value() && !value.empty();
      options.host = value;
    } else if (arg == "--port") {
      ok = take_value() && parse_number(value, options.port) && options.port > 0 &&
           options.port < 65536;
      options.port_given = true;
    } else if (arg == "--players") {
      ok = take_value() && parse_number(value, options.players) && options.players > 0;
    } else if (arg == "--rate") {
      ok = take_value() && parse_seconds(value, options.rate) && options.rate > 0;
    } else if (arg == "--window") {
      ok = take_value() && parse_seconds(value, options.window_s) && options.window_s > 0;
    } else if (arg == "--grace") {
      ok = take_value() && parse_seconds(value, options.grace_s);
    } else if (arg == "--settle") {
      ok = take_value() && parse_seconds(value, options.settle_s);
    } else if (arg == "--login-timeout") {
      ok = take_value() && parse_seconds(value, options.login_timeout_s) &&
           options.login_timeout_s > 0;
    } else if (arg == "--pid") {
      ok = take_value() && parse_number(value, options.pid) && options.pid > 0;
    } else if (arg == "--nick-prefix") {
      // No blank in the prefix, because the messages separate their fields with blanks; a nick
      // such as "a b0" would fall apart into two.
      ok = take_value() && !value.empty() && value.find(' ') == std::string_view::npos;
      options.nick_prefix = value;
    } else if (arg == "--watchers") {
      ok = take_value() && parse_number(value, options.watchers) && options.watchers >= 0;
    } else if (arg == "--status-reader") {
      options.status_reader = true;
    } else if (arg == "--web-port") {
      ok = take_value() && parse_number(value, options.web_port) && options.web_port > 0 &&
           options.web_port < 65536;
    } else if (arg == "--seed") {
      unsigned seed = 0;
      ok = take_value() && parse_number(value, seed);
      options.seed = seed;
    } else {
      std::fprintf(stderr, "loadgen: unknown option %s (see --help)\n", argv[i]);
      exit_status = EXIT_USAGE;
      return std::nullopt;
    }
    if (!ok) {
      std::fprintf(stderr, "loadgen: bad or missing value for %.*s (see --help)\n",
                   static_cast<int>(arg.size()), arg.data());
      exit_status = EXIT_USAGE;
      return std::nullopt;
    }
  }
  // Combinations are judged after the loop, since the options may come in either order.
  if (options.websocket && options.relay) {
    std::fprintf(stderr, "loadgen: the relay speaks plain TCP only (--websocket with --relay)\n");
    exit_status = EXIT_USAGE;
    return std::nullopt;
  }
  if (options.watchers > 0 && options.relay) {
    std::fprintf(stderr, "loadgen: the relay has no watchers (--watchers with --relay)\n");
    exit_status = EXIT_USAGE;
    return std::nullopt;
  }
  if (options.status_reader && options.relay) {
    std::fprintf(stderr, "loadgen: the relay has no status page (--status-reader with --relay)\n");
    exit_status = EXIT_USAGE;
    return std::nullopt;
  }
  // Has to wait until the loop is over: --websocket may come before or after --port, and an
  // explicit port wins in both cases.
  if (options.websocket && !options.port_given) options.port = DEFAULT_WEB_PORT;
  const double updates_per_player = options.rate * options.window_s;
  // Sequence numbers count up per player and must stay within what an update can carry. The 2 is a
  // margin for the rounding of the send count: 5 updates/s for 15 s needs 75 numbers, checked as
  // 77.
  if (updates_per_player + 2 > static_cast<double>(MAX_FIELD_SEQ)) {
    std::fprintf(stderr, "loadgen: --rate times --window is too large\n");
    exit_status = EXIT_USAGE;
    return std::nullopt;
  }
  return options;
}

// One descriptor, closed when its owner goes.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  ~Socket() { reset(); }
  Socket(Socket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Socket& operator=(Socket&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
      reset();
      fd_ = other.fd_;
      other.fd_ = -1;
    }
    return *this;
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int get() const { return fd_; }
  // May be called again after the descriptor is gone: with -1 it does nothing.
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Path of a player: WAITING until its room's turn, CONNECTING until the socket turns writable,
// AWAIT_NUMBER until a player number comes, AWAIT_GREETING until the channel greets it, then
// IN_CHANNEL. Relay players skip AWAIT_GREETING. CLOSED is final, and the sending and reading
// methods test for it since a call they make may have closed the connection.
enum class ConnState { WAITING, CONNECTING, AWAIT_NUMBER, AWAIT_GREETING, IN_CHANNEL, CLOSED };

// Bookkeeping of one update. The expected counts are frozen when it is sent, so a player or
// watcher that leaves afterwards shows up as a missing delivery. The received counts stop at the
// expected ones; further copies are counted as unexpected instead.
struct SentUpdate {
  Nanos sent_at = 0;
  std::uint8_t expected = 0;
  std::uint8_t received = 0;
  // Written on the players' thread. Its partner watchers_received is filled in after the watchers'
  // thread has been joined, so neither needs to be atomic.
  std::uint16_t watchers_expected = 0;  // the room's watchers in when it was sent
  std::uint16_t watchers_received = 0;
};

// One player. Its position in conns_ is also the number in its nick and the value stored in its
// epoll events, so conns_ must keep its order and must not be resized once connecting has begun.
struct Connection {
  Socket socket;
  int index = 0;
  int room = 0;
  int playernum = 0;
  ConnState state = ConnState::WAITING;
  bool in_game = false;
  // Mirrors whether EPOLLOUT is registered, which saves an epoll_ctl call when the wish has not
  // changed.
  bool wants_write = false;
  std::string nick;
  std::string partial;  // bytes after the last complete message
  // While this holds anything, new output must be appended to it and not sent directly, or bytes
  // would overtake each other in the stream.
  std::string pending;  // output the socket has not taken yet
  // --websocket: the answer to the upgrade until it is complete, then the session.
  std::string upgrade_answer;
  // Null until the server has accepted the upgrade, and null throughout on plain TCP. send_bytes
  // goes by this pointer to decide whether a message has to be framed.
  std::unique_ptr<WebSocketSession> ws;
  // Equal to sent.size() between sends: send_due raises both together, which is why sent[seq] is
  // the record of the update carrying that number.
  std::uint32_t next_seq = 0;
  std::vector<SentUpdate> sent;
};

// Players expected to share one channel. The members are conns_[first] to conns_[first + size -
// 1], while by_number follows the numbers the server gave out, which may come in another order.
struct Room {
  int first = 0;  // index of its first connection
  int size = 0;
  // Indexed directly by player number, so slot 0 is unused. The {} fills it with zeros, and 0 is a
  // valid connection index: run() has to fill it with -1 before the first number arrives.
  std::array<int, ROOM_SIZE + 1> by_number{};  // connection index per player number, -1 free
  int numbered = 0;
  std::string channel;  // as the greetings name it, without '#'
};

// Steps of a run, taken by advance(): LOGIN, SETTLE, STARTING, WATCHERS when watchers were asked
// for, WINDOW, GRACE, DONE. A relay run goes from SETTLE straight to WINDOW. FAILED is entered
// through fail() and is not left again.
enum class Phase { LOGIN, SETTLE, STARTING, WATCHERS, WINDOW, GRACE, DONE, FAILED };

// An update a watcher received: whose (the sender's connection index), which, and when.
// Matched against what was sent once the watchers' thread has ended.
struct WatcherReceipt {
  int sender = 0;
  std::uint32_t seq = 0;
  UpdateKind kind = UpdateKind::FIELD;
  Nanos at = 0;
};

// What the watchers' thread counted; handed over when it ends.
struct WatcherTally {
  // Counts those that ever got in, and does not go down when one of them ends later.
  int watchers_in = 0;
  std::uint64_t errors = 0;
  std::map<std::string, std::uint64_t> error_reasons;
  std::uint64_t messages = 0;
  std::uint64_t messages_in_window = 0;
  std::uint64_t bytes = 0;
  std::uint64_t bytes_in_window = 0;
  std::uint64_t unexpected = 0;  // an update from no player of the channel
  // Grows by one entry per update and watcher; take_watcher_tally moves it out once the thread is
  // joined.
  std::vector<WatcherReceipt> receipts;
};

// The watchers, on a thread of their own with an epoll of their own, so that reading
// them never delays the time taken of a player's receipt: the players' thread and this
// one share only the atomics below. Each watcher connects (a few at a time) to its
// room's channel, answers pings and a close, and records the updates it receives.
class WatcherPool {
 public:
  // `rooms`: each room's channel and its players' connection indexes by player number.
  WatcherPool(const Options& options, const sockaddr_in& web_address, std::vector<Room> rooms);
  ~WatcherPool();
  WatcherPool(const WatcherPool&) = delete;
  WatcherPool& operator=(const WatcherPool&) = delete;

  // Starts the thread: the watchers connect.
  void start();
  // Watchers in, or ended before they got in (every watcher, once all are settled).
  int settled() const { return settled_.load(std::memory_order_acquire); }
  // The room's watchers in and not ended.
  int watchers_in(int room) const {
    return watchers_in_[static_cast<std::size_t>(room)].load(std::memory_order_acquire);
  }
  // From here on updates count; bytes and messages count as in the window between the two.
  void begin_window(Nanos start, Nanos end);
  // Updates recorded so far.
  std::uint64_t updates_received() const { return received_.load(std::memory_order_acquire); }
  // Stops the thread and hands over what it counted.
  WatcherTally finish();

 private:
  // WAITING to CONNECTING to UPGRADING to IN. IN is entered on the first game message rather than
  // on the upgrade answer, since a server can accept the upgrade and still turn the watcher away
  // with a close. ENDED is final.
  enum class State { WAITING, CONNECTING, UPGRADING, IN, ENDED };
  struct Watcher {
    Socket socket;
    int index = 0;
    int room = 0;
    State state = State::WAITING;
    bool wants_write = false;
    std::string pending;  // output the socket has not taken yet
    WatchStream stream;
  };

  void run();
  void connect_next();
  void give_up_waiting();
  void on_event(Watcher& watcher, std::uint32_t events);
  void on_message(Watcher& watcher, std::string_view message, Nanos at);
  void send(Watcher& watcher, std::string_view bytes);
  void want_write(Watcher& watcher, bool on);
  void end(Watcher& watcher, const std::string& error);
  void note_settled(Nanos at);
  bool in_window(Nanos at) const {
    // Uses the receipt time and not the current time, so data read late is judged by when it was
    // read from the socket. Both bounds are included.
    return at >= window_start_.load(std::memory_order_relaxed) &&
           at <= window_end_.load(std::memory_order_relaxed);
  }

  const Options& options_;
  const sockaddr_in web_address_;
  // A copy of its own, constant for the life of the pool, so its thread reads channels and player
  // numbers without locking against LoadGenerator.
  const std::vector<Room> rooms_;
  // Sized once in the constructor. Epoll events carry an index into it.
  std::vector<Watcher> watchers_;
  Socket epoll_;
  std::thread thread_;
  int next_ = 0;  // the next to connect
  // Watchers in CONNECTING or UPGRADING. Raised by connect_next and lowered by note_settled; an
  // unbalanced path would shrink the number of places under WATCHERS_IN_FLIGHT for the rest of the
  // run.
  int connecting_ = 0;
  // The thread's private count, published through settled_ after each change that the players'
  // thread has to see.
  int settled_count_ = 0;
  Nanos last_progress_ = 0;
  WatcherTally tally_;
  std::vector<char> read_buffer_ = std::vector<char>(READ_CHUNK);

  std::unique_ptr<std::atomic<int>[]> watchers_in_;
  std::atomic<int> settled_{0};
  // Until this is true, messages are counted but updates are not recorded.
  std::atomic<bool> counting_{false};
  // The starting values form an empty range: no time is both at least -1 and at most -2, so
  // in_window is false until begin_window has set real bounds.
  std::atomic<Nanos> window_start_{-1};
  std::atomic<Nanos> window_end_{-2};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<bool> stop_{false};
};

// What the status reader counted over the window.
struct StatusTally {
  std::uint64_t fetches = 0;  // whole 200 answers
  std::uint64_t errors = 0;
  std::uint64_t bytes = 0;    // of the bodies
  // Longest successful fetch; failed ones return before it is updated.
  Nanos longest = 0;          // from the connect to the server's close
};

// Filled during the run and completed by take_watcher_tally and report(). Optional samples stay
// empty when the process could not be sampled or the phase was not reached, and report() prints -1
// in the RESULT line for figures that depend on them.
struct Results {
  Nanos login_ns = 0;
  std::uint64_t sent = 0;
  // Sum of the expected counts, not of updates: one field update in a full room adds 5, one level
  // update adds 6.
  std::uint64_t expected_deliveries = 0;
  std::uint64_t delivered = 0;
  std::uint64_t delivered_in_window = 0;
  // Updates with at least one delivery missing, while missing_deliveries counts the copies. A
  // field update that reached 3 of 5 adds 1 here and 2 there.
  std::uint64_t lost_updates = 0;
  std::uint64_t missing_deliveries = 0;
  std::uint64_t unexpected = 0;
  std::uint64_t dropped = 0;
  // How far a send fell behind its due time at worst. Latency is measured from the real send, so a
  // generator that cannot keep up shows here and not in the percentiles.
  Nanos max_send_lag = 0;
  // In microseconds, in order of arrival until report() sorts them; percentile_ms needs them
  // sorted.
  std::vector<std::uint32_t> latencies_us;
  std::optional<ProcessUsage> target_before, target_logged_in, target_window_start, target_end;
  ProcessUsage self_window_start, self_end;

  // Watchers: what their thread counted (its `unexpected` also counts the copies of an
  // update beyond what was sent), and the updates among it.
  WatcherTally watchers;
  std::uint64_t watcher_expected = 0;  // update deliveries to watchers
  std::uint64_t watcher_delivered = 0;
  std::uint64_t watcher_missing = 0;
  std::vector<std::uint32_t> watcher_latencies_us;
  // With the games started, before the first watcher and after the last one came in.
  std::optional<ProcessUsage> target_before_watchers, target_logged_in_watchers;
  // The status reader's, over the window.
  StatusTally status;
};

// True for a 200 answer whose body is as long as its Content-Length says (`length`).
bool whole_ok_answer(std::string_view answer, std::size_t& length) {
  const std::size_t head_end = answer.find("\r\n\r\n");
  if (!answer.starts_with("HTTP/1.1 200 ") || head_end == std::string_view::npos) return false;
  constexpr std::string_view FIELD = "\r\nContent-Length: ";
  // Searched within the head alone, so the same words in a body cannot match. The field name is
  // matched exactly, including its case.
  const std::size_t at = answer.substr(0, head_end).find(FIELD);
  if (at == std::string_view::npos) return false;
  const std::size_t from = at + FIELD.size();
  // The end of the value is searched in the whole answer because the last field's line end is the
  // start of the blank line at head_end. Example: head_end 100 and "Content-Length: 5" require an
  // answer of 100 + 4 + 5 = 109 bytes.
  return parse_number(answer.substr(from, answer.find("\r\n", from) - from), length) &&
         answer.size() - (head_end + 4) == length;
}

// One reader of /status.json in a loop, on a thread of its own.
class StatusReader {
 public:
  explicit StatusReader(const sockaddr_in& web_address) : web_address_(web_address) {}
  ~StatusReader() { finish(); }
  StatusReader(const StatusReader&) = delete;
  StatusReader& operator=(const StatusReader&) = delete;

  void start() {
    thread_ = std::thread([this] { run(); });
  }
  // The thread looks at stop_ between fetches, so the join waits for the one in progress. A second
  // call, as the destructor makes after a normal end of the window, finds nothing to join and
  // returns the same counts.
  StatusTally finish() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return tally_;
  }

 private:
  void run() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WATCHER_NICE);
    while (!stop_.load()) fetch();
  }
  // One blocking request on a fresh connection. The end of the answer is the server's close, so
  // this relies on a server that closes after answering. An answer cut short by an error goes
  // through the same check and fails it on its length.
  void fetch() {
    const Nanos began = now_ns();
    Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    static constexpr std::string_view REQUEST =
        "GET /status.json HTTP/1.1\r\nHost: lineblox.local\r\n\r\n";
    std::string answer;
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&web_address_),
                  sizeof web_address_) != 0 ||
        ::send(socket.get(), REQUEST.data(), REQUEST.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(REQUEST.size())) {
      ++tally_.errors;
      return;
    }
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(n));
    }
    std::size_t length = 0;
    const bool whole = whole_ok_answer(answer, length);
    if (!whole) {
      ++tally_.errors;
      return;
    }
    ++tally_.fetches;
    tally_.bytes += length;
    tally_.longest = std::max(tally_.longest, now_ns() - began);
  }

  sockaddr_in web_address_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  StatusTally tally_;
};

// Drives the players from a single thread. run() waits on epoll, hands events to on_event, and
// calls advance() after every batch; advance() makes the phase changes and the timed sends. Input
// passes through on_readable, on_socket_bytes (WebSocket removed), on_bytes (cut into messages)
// and on_message. Output passes through send_bytes and send_socket_bytes into the socket or into
// pending.
class LoadGenerator {
 public:
  explicit LoadGenerator(const Options& options) : options_(options) {}
  int run();

 private:
  bool resolve_address();
  void connect_room(int room);
  void finish_connect(Connection& conn);
  void on_event(Connection& conn, std::uint32_t events);
  void on_readable(Connection& conn);
  void on_bytes(Connection& conn, const char* data, std::size_t size, Nanos at);
  void on_message(Connection& conn, std::string_view message, Nanos at);
  void on_number(Connection& conn, std::string_view rest);
  void on_update(Connection& conn, const Update& update, Nanos at);
  void send_bytes(Connection& conn, std::string_view bytes);
  void send_socket_bytes(Connection& conn, std::string_view bytes);
  void on_socket_bytes(Connection& conn, const char* data, std::size_t size, Nanos at);
  void send_login(Connection& conn);
  void flush_pending(Connection& conn);
  void want_write(Connection& conn, bool on);
  void close_connection(Connection& conn, const char* why);
  void fail(const std::string& why);
  void advance(Nanos now);
  void start_games();
  void begin_window(Nanos now);
  void send_due(Nanos now);
  int wait_ms(Nanos now) const;
  int active_members(const Room& room) const;
  void report();
  void report_watchers(double window);

  void start_watchers();
  void take_watcher_tally();

  const Options& options_;
  sockaddr_in address_{};
  Socket epoll_;
  std::vector<Connection> conns_;
  std::vector<Room> rooms_;
  // Gets a copy of the rooms when it is made, so it must not be created before the player numbers
  // and channel names are known.
  std::unique_ptr<WatcherPool> pool_;  // with --watchers, from the start of the games on
  std::unique_ptr<StatusReader> status_reader_;  // with --status-reader, through the window
  sockaddr_in web_address_{};
  Phase phase_ = Phase::LOGIN;
  std::string failure_;
  // Also the index of the next room to connect, as rooms connect in order.
  int connected_rooms_ = 0;
  int logged_in_ = 0;
  int in_game_ = 0;
  Nanos login_start_ = 0;
  // Time of the last login or game-start step. Time-outs run from here and not from the start, so
  // a large but steady login is not cut off.
  Nanos last_progress_ = 0;
  Nanos settle_until_ = 0;
  Nanos window_start_ = 0;
  Nanos window_end_ = 0;
  Nanos grace_end_ = 0;
  Nanos send_interval_ = 0;
  std::uint64_t total_sends_ = 0;
  std::uint64_t next_send_ = 0;
  // Updates sent that still lack a delivery to a player. At 0 the grace time can end early.
  std::uint64_t outstanding_ = 0;
  std::mt19937 random_;
  Results results_;
  std::vector<char> read_buffer_ = std::vector<char>(READ_CHUNK);
};

bool LoadGenerator::resolve_address() {
  addrinfo hints{};
  // IPv4 only, because the result is stored in a sockaddr_in.
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(options_.host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
    std::fprintf(stderr, "loadgen: cannot resolve %s\n", options_.host.c_str());
    return false;
  }
  address_ = *reinterpret_cast<sockaddr_in*>(found->ai_addr);
  address_.sin_port = htons(static_cast<std::uint16_t>(options_.port));
  // Same host with another port, used by the watchers and the status reader. Players under
  // --websocket use address_, whose port parse_options has already chosen.
  web_address_ = address_;
  web_address_.sin_port = htons(static_cast<std::uint16_t>(options_.web_port));
  ::freeaddrinfo(found);
  return true;
}

void LoadGenerator::connect_room(int room_index) {
  // Set before the first connect, so that it names the following room by the time this room's last
  // number arrives and on_number reads it.
  connected_rooms_ = room_index + 1;
  const Room& room = rooms_[static_cast<std::size_t>(room_index)];
  for (int i = room.first; i < room.first + room.size; ++i) {
    Connection& conn = conns_[static_cast<std::size_t>(i)];
    conn.socket = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (conn.socket.get() < 0) {
      fail(std::string("socket: ") + std::strerror(errno) +
           (errno == EMFILE ? " (raise the descriptor limit, ulimit -n)" : ""));
      return;
    }
    const int on = 1;
    ::setsockopt(conn.socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(conn.socket.get(), reinterpret_cast<const sockaddr*>(&address_),
                  sizeof address_) != 0 &&
        errno != EINPROGRESS) {
      fail(std::string("connect: ") + std::strerror(errno));
      return;
    }
    epoll_event event{};
    // EPOLLOUT signals the end of the connect. It is taken off as soon as there is nothing to
    // write, because a level-triggered writable socket would wake every wait at once.
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u32 = static_cast<std::uint32_t>(i);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, conn.socket.get(), &event);
    conn.wants_write = true;
    conn.state = ConnState::CONNECTING;
  }
}

// Sends the first bytes on a new connection: the login line on plain TCP, the upgrade request on a
// WebSocket. SO_ERROR tells whether the connect succeeded, since writability alone is reported for
// a failed one too.
void LoadGenerator::finish_connect(Connection& conn) {
  int error = 0;
  socklen_t length = sizeof error;
  ::getsockopt(conn.socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
  if (error != 0) {
    fail("connect to " + options_.host + ":" + std::to_string(options_.port) + ": " +
         std::strerror(error));
    return;
  }
  // The relay answers the same line with a place, unread.
  conn.state = ConnState::AWAIT_NUMBER;
  if (options_.websocket) {
    // Bypasses send_bytes on purpose: the request is plain HTTP and not a game message.
    send_socket_bytes(conn, UPGRADE_REQUEST);  // the login follows the server's answer
    // If part of the request is still pending, EPOLLOUT stays on and flush_pending takes it off
    // later.
    if (conn.pending.empty()) want_write(conn, false);
    return;
  }
  send_login(conn);
  if (conn.pending.empty()) want_write(conn, false);
}

void LoadGenerator::send_login(Connection& conn) {
  // A new key per login, drawn from the generator that run() seeds, so with --seed the same
  // sequence of keys comes again.
  const LoginKey key = random_login_key(random_);
  std::string line = encode_login(login_text(conn.nick, CLIENT_VERSION), key.seed, key.digits);
  line += TERMINATOR;
  send_bytes(conn, line);
}

void LoadGenerator::want_write(Connection& conn, bool on) {
  // A closed connection has left the epoll set and has no descriptor to modify.
  if (conn.wants_write == on || conn.state == ConnState::CLOSED) return;
  conn.wants_write = on;
  epoll_event event{};
  event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
  event.data.u32 = static_cast<std::uint32_t>(conn.index);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, conn.socket.get(), &event);
}

// Game messages: as they are on the game port, in one binary message each on a WebSocket.
void LoadGenerator::send_bytes(Connection& conn, std::string_view bytes) {
  if (conn.ws) {
    conn.ws->send(bytes);
    std::string frames;
    conn.ws->take_output(frames);
    send_socket_bytes(conn, frames);
    return;
  }
  send_socket_bytes(conn, bytes);
}

// Tries the socket directly and stores what it does not take. If 60 of 100 bytes go out, the last
// 40 are kept in pending and EPOLLOUT is asked for. A hard error closes the connection, so callers
// have to expect the state to be CLOSED afterwards.
void LoadGenerator::send_socket_bytes(Connection& conn, std::string_view bytes) {
  if (conn.state == ConnState::CLOSED) return;
  if (!conn.pending.empty()) {
    conn.pending.append(bytes);
    return;
  }
  const ssize_t n = ::send(conn.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n == static_cast<ssize_t>(bytes.size())) return;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    close_connection(conn, std::strerror(errno));
    return;
  }
  // n is -1 when the socket was full or the call interrupted; the whole message is kept then.
  conn.pending.assign(bytes.substr(n > 0 ? static_cast<std::size_t>(n) : 0));
  want_write(conn, true);
}

// Runs on EPOLLOUT until pending is empty or the socket is full. When full it returns with
// EPOLLOUT still on, so the next writable event continues at the first unsent byte.
void LoadGenerator::flush_pending(Connection& conn) {
  while (!conn.pending.empty()) {
    const ssize_t n =
        ::send(conn.socket.get(), conn.pending.data(), conn.pending.size(), MSG_NOSIGNAL);
    if (n > 0) {
      conn.pending.erase(0, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    close_connection(conn, std::strerror(errno));
    return;
  }
  want_write(conn, false);
}

// Ends one player. Before the window's preparations are over (LOGIN, SETTLE, STARTING) this fails
// the run, since a room short of a player would falsify the figures. Later it is only counted, and
// the first one is printed so that a mass disconnect does not flood the output.
void LoadGenerator::close_connection(Connection& conn, const char* why) {
  if (conn.state == ConnState::CLOSED) return;
  const bool during_setup =
      phase_ == Phase::LOGIN || phase_ == Phase::SETTLE || phase_ == Phase::STARTING;
  // Set first, so that a nested call returns at once and the connection is not counted twice.
  conn.state = ConnState::CLOSED;
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, conn.socket.get(), nullptr);
  conn.socket.reset();
  ++results_.dropped;
  if (during_setup) {
    fail("connection of " + conn.nick + " ended during login: " + why);
  } else if (results_.dropped == 1) {
    std::fprintf(stderr, "loadgen: connection of %s dropped: %s\n", conn.nick.c_str(), why);
  }
}

// The first reason is kept: what fails afterwards is often a consequence of it. Nothing is thrown,
// so callers have to return themselves; the loops in run() and on_bytes stop when they see the
// phase.
void LoadGenerator::fail(const std::string& why) {
  if (phase_ == Phase::FAILED) return;
  failure_ = why;
  phase_ = Phase::FAILED;
}

void LoadGenerator::on_event(Connection& conn, std::uint32_t events) {
  // Errors and hang-ups count as the end of the connect as well, so that finish_connect can report
  // the socket's own error.
  if (conn.state == ConnState::CONNECTING && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    finish_connect(conn);
    if (phase_ == Phase::FAILED) return;
  }
  // An error or hang-up is handled by reading: recv then returns 0 or the errno to close with,
  // after any data still queued has been delivered.
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) on_readable(conn);
  if (conn.state != ConnState::CLOSED && (events & EPOLLOUT) && !conn.pending.empty()) {
    flush_pending(conn);
  }
}

void LoadGenerator::on_readable(Connection& conn) {
  for (int i = 0; i < READS_PER_EVENT && conn.state != ConnState::CLOSED; ++i) {
    const ssize_t n = ::recv(conn.socket.get(), read_buffer_.data(), read_buffer_.size(), 0);
    if (n > 0) {
      on_socket_bytes(conn, read_buffer_.data(), static_cast<std::size_t>(n), now_ns());
      // A read that did not fill the buffer has most likely emptied the socket, which saves a recv
      // that would just return EAGAIN. If more arrived meanwhile, epoll reports it again.
      if (static_cast<std::size_t>(n) < read_buffer_.size()) return;
      continue;
    }
    if (n == 0) {
      close_connection(conn, "closed by the other side");
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) close_connection(conn, std::strerror(errno));
    return;
  }
}

// Takes raw socket bytes to game bytes. On plain TCP they are the same. On a WebSocket it first
// gathers the HTTP answer, which may come in pieces, then creates the session and logs in, and
// from then on unpacks frames.
void LoadGenerator::on_socket_bytes(Connection& conn, const char* data, std::size_t size,
                                    Nanos at) {
  if (!options_.websocket) {
    on_bytes(conn, data, size, at);
    return;
  }
  std::string_view bytes(data, size);
  if (!conn.ws) {
    conn.upgrade_answer.append(bytes);
    const std::size_t end = conn.upgrade_answer.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (conn.upgrade_answer.size() > UPGRADE_ANSWER_MAX) fail("no answer to the upgrade");
      return;
    }
    const std::string head = conn.upgrade_answer.substr(0, end + 4);
    // Both the 101 status and the matching accept value are required; the status alone would not
    // prove that the other end understood this WebSocket request.
    if (!head.starts_with("HTTP/1.1 101 ") || head.find(UPGRADE_ACCEPT) == std::string::npos) {
      fail("the web port refused the WebSocket of " + conn.nick + ": " +
           head.substr(0, head.find('\r')));
      return;
    }
    // Has to exist before send_login, because send_bytes frames the login line only when it finds
    // a session.
    conn.ws = std::make_unique<WebSocketSession>(WebSocketSession::Role::CLIENT, 1u << 30);
    // Bytes behind the head already belong to the WebSocket stream. They are copied out because
    // upgrade_answer is cleared before they are passed on; the nested call then takes the session
    // branch, so it goes one level deep.
    const std::string rest = conn.upgrade_answer.substr(end + 4);
    conn.upgrade_answer.clear();
    conn.upgrade_answer.shrink_to_fit();
    send_login(conn);
    if (rest.empty()) return;
    on_socket_bytes(conn, rest.data(), rest.size(), at);
    return;
  }
  std::string payload;
  conn.ws->receive(bytes, payload);
  std::string frames;
  conn.ws->take_output(frames);  // pongs, a close reply
  if (!frames.empty()) send_socket_bytes(conn, frames);
  // Game messages that arrived together with a close frame are handled before the connection is
  // closed, so deliveries in that last read still count.
  if (!payload.empty()) on_bytes(conn, payload.data(), payload.size(), at);
  if (conn.ws && conn.ws->close_received()) close_connection(conn, "closed by the server");
}

// Cuts the stream into messages at TERMINATOR. A message complete within the data is passed on
// without a copy; one spread over reads is joined in partial. With "ab|cd" and then "e|" (| for
// the terminator) the messages are "ab" and "cde". All messages of one read share its time.
void LoadGenerator::on_bytes(Connection& conn, const char* data, std::size_t size, Nanos at) {
  const char* const end = data + size;
  // Both conditions are tested again for each message, since handling one may close the connection
  // or fail the run.
  while (data < end && conn.state != ConnState::CLOSED && phase_ != Phase::FAILED) {
    const void* found = std::memchr(data, TERMINATOR, static_cast<std::size_t>(end - data));
    if (found == nullptr) {
      conn.partial.append(data, end);
      if (conn.partial.size() > MAX_PARTIAL) conn.partial.clear();
      return;
    }
    const char* stop = static_cast<const char*>(found);
    if (conn.partial.empty()) {
      on_message(conn, std::string_view(data, static_cast<std::size_t>(stop - data)), at);
    } else {
      conn.partial.append(data, stop);
      // Moved into a local so that partial is free and empty before the handler runs, while the
      // view passed on still has an owner.
      const std::string message = std::move(conn.partial);
      conn.partial.clear();
      on_message(conn, message, at);
    }
    data = stop + 1;
  }
}

void LoadGenerator::on_message(Connection& conn, std::string_view message, Nanos at) {
  // Updates are tried first because they make up the bulk of the traffic in the window. One that
  // does not parse as an update of this program falls through to the other messages.
  if (!message.empty() && (message.front() == 'f' || message.front() == 'l')) {
    if (const auto update = parse_update(message)) {
      on_update(conn, *update, at);
      return;
    }
  }
  if (conn.state == ConnState::AWAIT_NUMBER && message.starts_with(MSG_PLAYERNUM)) {
    on_number(conn, message.substr(MSG_PLAYERNUM.size()));
    return;
  }
  // Accepted in whatever state the connection is in, as a refusal can come in place of the player
  // number.
  if (message.starts_with(MSG_NOCONNECTING)) {
    fail("the server refused " + conn.nick + ": " + std::string(message));
    return;
  }
  // The rest concerns channels and game starts, which the relay does not have.
  if (options_.relay) return;
  if (conn.state == ConnState::AWAIT_GREETING) {
    if (const auto channel = greeting_channel(message, conn.nick)) {
      Room& room = rooms_[static_cast<std::size_t>(conn.room)];
      // The first greeting in the room names the channel. The watchers need the name, and one
      // whose room has none ends with an error in connect_next.
      if (room.channel.empty()) room.channel = *channel;
      conn.state = ConnState::IN_CHANNEL;
      ++logged_in_;
      last_progress_ = at;
      return;
    }
  }
  if (message.starts_with(MSG_PLAYERJOIN)) {
    // "playerjoin <n> <nick>": the named player must be one of this room's.
    std::string_view rest = message.substr(MSG_PLAYERJOIN.size());
    const auto blank = rest.find(' ');
    const std::string_view nick = blank == std::string_view::npos ? "" : rest.substr(blank + 1);
    // Stays -1 when the nick does not begin with this run's prefix, which marks a stranger. With
    // prefix "lb" the nick "lb13" gives 13, whose room is 13 / 6 = 2.
    int index = -1;
    if (nick.starts_with(options_.nick_prefix)) {
      parse_number(nick.substr(options_.nick_prefix.size()), index);
    }
    if (index < 0 || index >= static_cast<int>(conns_.size()) ||
        conns_[static_cast<std::size_t>(index)].room != conn.room) {
      fail("the server placed " + conn.nick + " in a channel with " + std::string(nick) +
           ", who is not of its room (is the server empty, with channels of six?)");
    }
    return;
  }
  // The flag keeps a second "newgame" to the same player from raising in_game_ again; advance()
  // compares that count for equality with logged_in_.
  if (message.starts_with(MSG_NEWGAME) && !conn.in_game) {
    conn.in_game = true;
    ++in_game_;
    last_progress_ = at;
  }
}

// Records the number a player got and, when it is the last of its room, starts the next room.
// Rooms therefore fill strictly one after another, which keeps players of two rooms from being
// mixed in one channel.
void LoadGenerator::on_number(Connection& conn, std::string_view rest) {
  int number = 0;
  Room& room = rooms_[static_cast<std::size_t>(conn.room)];
  if (!parse_number(rest, number) || number < 1 || number > ROOM_SIZE ||
      room.by_number[static_cast<std::size_t>(number)] >= 0) {
    fail("unexpected player number \"" + std::string(rest) + "\" for " + conn.nick +
         " (is the server empty, with channels of six?)");
    return;
  }
  conn.playernum = number;
  room.by_number[static_cast<std::size_t>(number)] = conn.index;
  ++room.numbered;
  last_progress_ = now_ns();
  if (options_.relay) {
    conn.state = ConnState::IN_CHANNEL;
    ++logged_in_;
  } else {
    conn.state = ConnState::AWAIT_GREETING;
    send_bytes(conn, "team " + std::to_string(number) + " " + TERMINATOR);
  }
  // The last room may hold fewer than six: with 62 players room 10 has 2, and this compares with
  // its own size.
  if (room.numbered == room.size && connected_rooms_ < static_cast<int>(rooms_.size())) {
    connect_room(connected_rooms_);
  }
}

int LoadGenerator::active_members(const Room& room) const {
  int active = 0;
  // Counts members in their channel; closed ones drop out, so updates sent after a disconnect do
  // not expect a delivery to that player.
  for (int i = room.first; i < room.first + room.size; ++i) {
    if (conns_[static_cast<std::size_t>(i)].state == ConnState::IN_CHANNEL) ++active;
  }
  return active;
}

// Matches a received update to its record by the sender's number in this room and the sequence
// number, then books the delivery and its latency. What matches no record, or arrives more often
// than expected, is counted as unexpected and leaves the delivery figures alone.
void LoadGenerator::on_update(Connection& conn, const Update& update, Nanos at) {
  const Room& room = rooms_[static_cast<std::size_t>(conn.room)];
  if (update.playernum < 1 || update.playernum > ROOM_SIZE) {
    ++results_.unexpected;
    return;
  }
  const int sender_index = room.by_number[static_cast<std::size_t>(update.playernum)];
  if (sender_index < 0) {
    ++results_.unexpected;
    return;
  }
  Connection& sender = conns_[static_cast<std::size_t>(sender_index)];
  if (update.seq >= sender.sent.size() || kind_of_seq(update.seq) != update.kind ||
      (update.kind == UpdateKind::FIELD && &sender == &conn)) {
    ++results_.unexpected;
    return;
  }
  SentUpdate& sent = sender.sent[update.seq];
  if (sent.received >= sent.expected) {
    ++results_.unexpected;  // one copy too many
    return;
  }
  ++sent.received;
  ++results_.delivered;
  if (at <= window_end_) ++results_.delivered_in_window;
  results_.latencies_us.push_back(
      static_cast<std::uint32_t>(std::min<Nanos>((at - sent.sent_at) / 1000, UINT32_MAX)));
  // True exactly once per update, at its last expected copy, because later copies are turned away
  // above.
  if (sent.received == sent.expected) --outstanding_;
}

// Watchers connect once every game runs, on their own thread.
void LoadGenerator::start_watchers() {
  phase_ = Phase::WATCHERS;
  // Sampled with the games running and no watcher connected, so the difference to the sample taken
  // when they have settled is the watchers' share of the memory.
  results_.target_before_watchers = sample_process(options_.pid);
  pool_ = std::make_unique<WatcherPool>(options_, web_address_, rooms_);
  pool_->start();
}

// Ends the watchers' thread and matches what they received against what was sent: an
// update received more often than its room had watchers when it was sent is unexpected.
void LoadGenerator::take_watcher_tally() {
  if (!pool_) return;
  Results& r = results_;
  // Joins the thread, after which its counts and the players' records can be used together without
  // locks.
  r.watchers = pool_->finish();
  // Moved out of the results, so the list, which can be long, is released when this function
  // returns.
  const std::vector<WatcherReceipt> receipts = std::move(r.watchers.receipts);
  r.watcher_latencies_us.reserve(receipts.size());
  for (const WatcherReceipt& receipt : receipts) {
    Connection& sender = conns_[static_cast<std::size_t>(receipt.sender)];
    if (receipt.seq >= sender.sent.size() || kind_of_seq(receipt.seq) != receipt.kind) {
      ++r.watchers.unexpected;
      continue;
    }
    SentUpdate& sent = sender.sent[receipt.seq];
    // Which watchers were due is not known, only how many: with 3 in the room at the send, the
    // first 3 receipts are delivered and a fourth is unexpected.
    if (sent.watchers_received >= sent.watchers_expected) {
      ++r.watchers.unexpected;  // one copy too many, or a watcher that came late
      continue;
    }
    ++sent.watchers_received;
    ++r.watcher_delivered;
    r.watcher_latencies_us.push_back(static_cast<std::uint32_t>(
        std::min<Nanos>((receipt.at - sent.sent_at) / 1000, UINT32_MAX)));
  }
}

WatcherPool::WatcherPool(const Options& options, const sockaddr_in& web_address,
                         std::vector<Room> rooms)
    : options_(options),
      web_address_(web_address),
      rooms_(std::move(rooms)),
      watchers_(static_cast<std::size_t>(options.watchers)),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      watchers_in_(std::make_unique<std::atomic<int>[]>(rooms_.size())) {
  // Watcher i watches room i mod rooms: evenly spread, the first rooms one more.
  for (int i = 0; i < options.watchers; ++i) {
    watchers_[static_cast<std::size_t>(i)].index = i;
    // 25 watchers over 10 rooms: rooms 0 to 4 get 3 watchers, rooms 5 to 9 get 2.
    watchers_[static_cast<std::size_t>(i)].room = i % static_cast<int>(rooms_.size());
  }
}

WatcherPool::~WatcherPool() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

void WatcherPool::start() {
  // Written before the thread exists, so the thread sees it without further synchronisation and
  // measures its first stall from here.
  last_progress_ = now_ns();
  thread_ = std::thread([this] { run(); });
}

void WatcherPool::begin_window(Nanos start, Nanos end) {
  window_start_.store(start, std::memory_order_relaxed);
  window_end_.store(end, std::memory_order_relaxed);
  // Stored last with release, so a thread that sees it true with acquire also sees the two bounds.
  counting_.store(true, std::memory_order_release);
}

WatcherTally WatcherPool::finish() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
  // Moves the counts out, so they can be handed over once. The destructor's stop and join
  // afterwards find nothing left to do.
  return std::move(tally_);
}

void WatcherPool::run() {
  // The watchers stand for people on other machines: on this one they yield the cores
  // to the players' thread and the server whenever both want one (nice 19 for this
  // thread only), so their reading shows as little as it can in the players' figures.
  ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), WATCHER_NICE);
  const Nanos stall_limit = seconds_to_ns(options_.login_timeout_s);
  std::vector<epoll_event> events(MAX_EVENTS);
  connect_next();
  while (!stop_.load(std::memory_order_relaxed)) {
    // Waits at most IDLE_WAIT_MS, which bounds how long a stop request or a stall can go unnoticed
    // when no socket has news.
    const int n = ::epoll_wait(epoll_.get(), events.data(), MAX_EVENTS, IDLE_WAIT_MS);
    for (int i = 0; i < n; ++i) {
      const epoll_event& event = events[static_cast<std::size_t>(i)];
      Watcher& watcher = watchers_[event.data.u32];
      // An earlier event may have ended this watcher; its socket is gone then and the event is
      // stale.
      if (watcher.state != State::ENDED) on_event(watcher, event.events);
    }
    // Each pass refills the places freed by watchers that got in or ended during the batch.
    connect_next();
    if (settled_count_ < options_.watchers && now_ns() - last_progress_ > stall_limit) {
      give_up_waiting();
    }
  }
}

void WatcherPool::connect_next() {
  // Keeps up to eight upgrades under way. A watcher that fails here gives its place back through
  // end() and note_settled, so the loop goes straight on to the next.
  while (connecting_ < WATCHERS_IN_FLIGHT && next_ < options_.watchers) {
    Watcher& watcher = watchers_[static_cast<std::size_t>(next_++)];
    // The count and the CONNECTING state are set before anything can fail: end() calls
    // note_settled only for a watcher under way, and that lowers this same count.
    ++connecting_;
    watcher.state = State::CONNECTING;
    if (rooms_[static_cast<std::size_t>(watcher.room)].channel.empty()) {
      end(watcher, "its room's channel has no name");
      continue;
    }
    watcher.socket = Socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (watcher.socket.get() < 0) {
      end(watcher, std::string("socket: ") + std::strerror(errno));
      continue;
    }
    const int on = 1;
    ::setsockopt(watcher.socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(watcher.socket.get(), reinterpret_cast<const sockaddr*>(&web_address_),
                  sizeof web_address_) != 0 &&
        errno != EINPROGRESS) {
      end(watcher, std::string("connect: ") + std::strerror(errno));
      continue;
    }
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT;
    event.data.u32 = static_cast<std::uint32_t>(watcher.index);
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_ADD, watcher.socket.get(), &event);
    watcher.wants_write = true;
  }
}

// No watcher got in or ended for the login time-out: those still waiting for an answer
// count as errors, and so do those that never connected; the window goes ahead.
void WatcherPool::give_up_waiting() {
  for (Watcher& watcher : watchers_) {
    if (watcher.state == State::CONNECTING || watcher.state == State::UPGRADING) {
      end(watcher,
          "no answer to the upgrade in " + std::to_string(options_.login_timeout_s) + " s");
    }
  }
  for (Watcher& watcher : watchers_) {
    // These never took a place in connecting_, so they are counted by hand; going through
    // note_settled would push that count below zero.
    if (watcher.state == State::WAITING) {
      watcher.state = State::ENDED;
      ++tally_.errors;
      ++tally_.error_reasons["never connected: the others made no progress"];
      ++settled_count_;
    }
  }
  // Keeps connect_next from starting any more watchers. Those already in go on watching.
  next_ = options_.watchers;
  settled_.store(settled_count_, std::memory_order_release);
}

// A watcher got in, or ended before it did.
void WatcherPool::note_settled(Nanos at) {
  ++settled_count_;
  --connecting_;
  last_progress_ = at;
  settled_.store(settled_count_, std::memory_order_release);
}

// Handles one watcher's event in three steps: finish the connect and ask for the upgrade, read and
// feed the stream, send what is pending. The state is tested again between steps because each of
// them can end the watcher.
void WatcherPool::on_event(Watcher& watcher, std::uint32_t events) {
  if (watcher.state == State::CONNECTING && (events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) {
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(watcher.socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      end(watcher, std::string("connect: ") + std::strerror(error));
      return;
    }
    watcher.state = State::UPGRADING;
    const Room& room = rooms_[static_cast<std::size_t>(watcher.room)];
    send(watcher,
         watch_request(room.channel, options_.host + ":" + std::to_string(options_.web_port)));
    if (watcher.pending.empty()) want_write(watcher, false);
  }
  if (events & (EPOLLIN | EPOLLERR | EPOLLHUP)) {
    for (int i = 0; i < READS_PER_EVENT && watcher.state != State::ENDED; ++i) {
      const ssize_t n = ::recv(watcher.socket.get(), read_buffer_.data(), read_buffer_.size(), 0);
      if (n == 0) {
        end(watcher, watcher.state == State::IN
                         ? "connection closed by the server without a close frame"
                         : "connection closed by the server before the game stream");
        return;
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) end(watcher, std::strerror(errno));
        break;
      }
      // Taken once per read and before parsing, so the time spent on earlier messages of the chunk
      // is not added to the later ones.
      const Nanos at = now_ns();
      const auto size = static_cast<std::size_t>(n);
      // Counts everything read from the socket, the upgrade answer and frame overhead included,
      // and not just game text.
      tally_.bytes += size;
      if (in_window(at)) tally_.bytes_in_window += size;
      // The callback runs on_message while feed is working and may turn UPGRADING into IN. The
      // test of the state below therefore tells a watcher closed after its first message from one
      // refused before it.
      watcher.stream.feed(std::string_view(read_buffer_.data(), size),
                          [&](std::string_view message) { on_message(watcher, message, at); });
      std::string replies;
      watcher.stream.take_output(replies);
      // Replies are sent before the close is acted on, so the answer to a close frame gets its
      // chance to leave before the socket goes.
      if (!replies.empty()) send(watcher, replies);
      if (watcher.stream.state() == WatchStream::State::CLOSED) {
        end(watcher, std::string(watcher.state == State::IN ? "closed" : "refused") + " with " +
                         std::to_string(watcher.stream.close_code()) + " \"" +
                         watcher.stream.reason() + "\"");
        return;
      }
      if (watcher.stream.state() == WatchStream::State::FAILED) {
        end(watcher, watcher.stream.reason());
        return;
      }
      if (size < read_buffer_.size()) break;
    }
  }
  if (watcher.state != State::ENDED && (events & EPOLLOUT) && !watcher.pending.empty()) {
    const ssize_t n =
        ::send(watcher.socket.get(), watcher.pending.data(), watcher.pending.size(), MSG_NOSIGNAL);
    if (n > 0) watcher.pending.erase(0, static_cast<std::size_t>(n));
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
      end(watcher, std::strerror(errno));
      return;
    }
    if (watcher.pending.empty()) want_write(watcher, false);
  }
}

void WatcherPool::on_message(Watcher& watcher, std::string_view message, Nanos at) {
  ++tally_.messages;
  if (in_window(at)) ++tally_.messages_in_window;
  const Room& room = rooms_[static_cast<std::size_t>(watcher.room)];
  if (watcher.state == State::UPGRADING) {
    // The first message of the game stream: the server took the watcher.
    watcher.state = State::IN;
    watchers_in_[static_cast<std::size_t>(watcher.room)].fetch_add(1, std::memory_order_release);
    ++tally_.watchers_in;
    note_settled(at);
  }
  // Before the window nothing was sent: what comes is the game as a newcomer sees it.
  if (!counting_.load(std::memory_order_acquire)) return;
  if (message.empty() || (message.front() != 'f' && message.front() != 'l')) return;
  const auto update = parse_update(message);
  if (!update) return;
  // Player numbers outside 1 to ROOM_SIZE must not reach the array; they and free slots both
  // become -1 and count as unexpected.
  const int sender = update->playernum >= 1 && update->playernum <= ROOM_SIZE
                         ? room.by_number[static_cast<std::size_t>(update->playernum)]
                         : -1;
  if (sender < 0) {
    ++tally_.unexpected;
    return;
  }
  // The receipt is stored before the counter goes up, so the counter does not run ahead of the
  // list. The players' thread reads the counter alone.
  tally_.receipts.push_back({sender, update->seq, update->kind, at});
  received_.fetch_add(1, std::memory_order_release);
}

// Keeps the order of the stream in the same way as the players' sending does: once something is
// pending, later bytes queue behind it until EPOLLOUT lets on_event send them.
void WatcherPool::send(Watcher& watcher, std::string_view bytes) {
  if (watcher.state == State::ENDED) return;
  if (!watcher.pending.empty()) {
    watcher.pending.append(bytes);
    return;
  }
  const ssize_t n = ::send(watcher.socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
  if (n == static_cast<ssize_t>(bytes.size())) return;
  if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
    end(watcher, std::strerror(errno));
    return;
  }
  watcher.pending.assign(bytes.substr(n > 0 ? static_cast<std::size_t>(n) : 0));
  want_write(watcher, true);
}

void WatcherPool::want_write(Watcher& watcher, bool on) {
  if (watcher.wants_write == on || watcher.state == State::ENDED) return;
  watcher.wants_write = on;
  epoll_event event{};
  event.events = EPOLLIN | (on ? EPOLLOUT : 0u);
  event.data.u32 = static_cast<std::uint32_t>(watcher.index);
  ::epoll_ctl(epoll_.get(), EPOLL_CTL_MOD, watcher.socket.get(), &event);
}

// Every end of a watcher before the run's is an error, counted under its reason.
void WatcherPool::end(Watcher& watcher, const std::string& error) {
  if (watcher.state == State::ENDED) return;
  // Remembered because the state is overwritten next, and the bookkeeping depends on it: one that
  // was in lowers its room's count, one under way counts as settled.
  const State was = watcher.state;
  watcher.state = State::ENDED;
  if (watcher.socket.get() >= 0) {
    ::epoll_ctl(epoll_.get(), EPOLL_CTL_DEL, watcher.socket.get(), nullptr);
    watcher.socket.reset();
  }
  ++tally_.errors;
  ++tally_.error_reasons[error];
  if (tally_.errors == 1) {
    std::fprintf(stderr, "loadgen: watcher %d of channel #%s: %s\n", watcher.index,
                 rooms_[static_cast<std::size_t>(watcher.room)].channel.c_str(), error.c_str());
  }
  // The room's count goes down, so updates sent from now on no longer expect this watcher; those
  // sent before and not received stay missing.
  if (was == State::IN) {
    watchers_in_[static_cast<std::size_t>(watcher.room)].fetch_sub(1, std::memory_order_release);
  } else if (was == State::CONNECTING || was == State::UPGRADING) {
    note_settled(now_ns());
  }
}

void LoadGenerator::start_games() {
  for (const Room& room : rooms_) {
    // Finds the lowest number in use in the room, takes its holder for the chanop and sends a
    // single start per room.
    for (int number = 1; number <= ROOM_SIZE; ++number) {
      const int index = room.by_number[static_cast<std::size_t>(number)];
      if (index < 0) continue;
      Connection& chanop = conns_[static_cast<std::size_t>(index)];
      send_bytes(chanop, "startgame 1 " + std::to_string(number) + TERMINATOR);
      break;
    }
  }
}

// Fixes the schedule before the first send. With 60 players at 5/s for 15 s: 300 sends/s, an
// interval of 3,333,333 ns, 4500 sends, and room for 77 records per player.
void LoadGenerator::begin_window(Nanos now) {
  phase_ = Phase::WINDOW;
  window_start_ = now;
  window_end_ = now + seconds_to_ns(options_.window_s);
  const double sends_per_second = options_.players * options_.rate;
  // Cut down to whole nanoseconds, so the schedule runs a trifle early instead of pushing its last
  // sends past the window. At least 1, so that an extreme rate does not give an interval of 0.
  send_interval_ = std::max<Nanos>(1, static_cast<Nanos>(1e9 / sends_per_second));
  total_sends_ = static_cast<std::uint64_t>(std::llround(sends_per_second * options_.window_s));
  const auto per_player = static_cast<std::size_t>(options_.rate * options_.window_s) + 2;
  // Reserved in advance so that no vector has to move its contents while latencies are being
  // taken.
  for (Connection& conn : conns_) conn.sent.reserve(per_player);
  results_.latencies_us.reserve(
      static_cast<std::size_t>(static_cast<double>(total_sends_) * (ROOM_SIZE - 0.5)));
  results_.target_window_start = sample_process(options_.pid);
  results_.self_window_start = sample_self();
  // Has to come before the first send: the watchers drop updates that reach them while counting is
  // off, and those would then be reported missing. Sending starts with a later call of advance().
  if (pool_) pool_->begin_window(window_start_, window_end_);
  if (options_.status_reader) {
    status_reader_ = std::make_unique<StatusReader>(web_address_);
    status_reader_->start();
  }
}

// Send j is due at window start + j intervals and comes from player j mod N, so every
// player sends at the rate asked, the players evenly spread over each period.
void LoadGenerator::send_due(Nanos now) {
  while (next_send_ < total_sends_) {
    // Computed from the window's start and not from the previous send, so delays do not add up.
    // After a late wake-up the loop sends everything that has come due at once.
    const Nanos due = window_start_ + static_cast<Nanos>(next_send_) * send_interval_;
    if (due > now) break;
    // With 60 players, player 7 gets sends 7, 67 and 127, which are 60 intervals of 3.33 ms or 200
    // ms apart: 5 updates per second.
    Connection& conn = conns_[next_send_ % conns_.size()];
    ++next_send_;
    // The slot of a player that dropped out is used up without a send; giving it to another would
    // raise that player's rate above the one asked for.
    if (conn.state != ConnState::IN_CHANNEL) continue;
    const Room& room = rooms_[static_cast<std::size_t>(conn.room)];
    const std::uint32_t seq = conn.next_seq++;
    const UpdateKind kind = kind_of_seq(seq);
    const int members = active_members(room);
    SentUpdate sent;
    // The sender itself is left out for a field update. It is in its channel at this point, so
    // members is at least 1 and the result cannot go below 0.
    sent.expected = static_cast<std::uint8_t>(kind == UpdateKind::FIELD ? members - 1 : members);
    sent.watchers_expected =
        static_cast<std::uint16_t>(pool_ ? pool_->watchers_in(conn.room) : 0);
    // Read right before the send, after the counting, so that work is not charged to the server's
    // latency.
    const Nanos at = now_ns();
    sent.sent_at = at;
    results_.max_send_lag = std::max(results_.max_send_lag, at - due);
    // The record is stored before the message goes out, as an arriving copy is looked up by its
    // sequence number.
    conn.sent.push_back(sent);
    ++results_.sent;
    results_.expected_deliveries += sent.expected;
    results_.watcher_expected += sent.watchers_expected;
    // An update that expects nobody would never be completed and would hold up the end of the
    // grace time. With 61 players the last one is alone, and its field updates expect 0
    // deliveries.
    if (sent.expected > 0) ++outstanding_;
    send_bytes(conn, update_message(kind, conn.playernum, seq));
  }
}

// Takes at most one phase step per call and is called after each batch of events. The wait before
// it lasts no longer than 100 ms or the next deadline, so time-outs are noticed without events.
void LoadGenerator::advance(Nanos now) {
  const Nanos stall_limit = seconds_to_ns(options_.login_timeout_s);
  switch (phase_) {
    case Phase::LOGIN:
      if (logged_in_ == options_.players) {
        // From just before the first connect until this pass noticed the last player in its
        // channel.
        results_.login_ns = now - login_start_;
        phase_ = Phase::SETTLE;
        settle_until_ = now + seconds_to_ns(options_.settle_s);
      } else if (now - last_progress_ > stall_limit) {
        fail("login made no progress for " + std::to_string(options_.login_timeout_s) +
             " s: " + std::to_string(logged_in_) + " of " + std::to_string(options_.players) +
             " players in");
      }
      break;
    case Phase::SETTLE:
      if (now < settle_until_) break;
      results_.target_logged_in = sample_process(options_.pid);
      if (options_.relay) {
        begin_window(now);
      } else {
        phase_ = Phase::STARTING;
        // Restarts the stall clock: without this the settle pause would count as time without
        // progress in the game start.
        last_progress_ = now;
        start_games();
      }
      break;
    case Phase::STARTING:
      // Compared with logged_in_, which equals the number of players here, because a disconnect in
      // this phase fails the run.
      if (in_game_ == logged_in_ && options_.watchers > 0) {
        start_watchers();
      } else if (in_game_ == logged_in_) {
        begin_window(now);
      } else if (now - last_progress_ > stall_limit) {
        fail("game start made no progress for " + std::to_string(options_.login_timeout_s) +
             " s: " + std::to_string(in_game_) + " of " + std::to_string(logged_in_) +
             " players in a game");
      }
      break;
    case Phase::WATCHERS:
      // The watchers' thread gives up on those that make no progress for the login
      // time-out (they count as errors); the window goes ahead either way.
      if (pool_->settled() == options_.watchers) {
        results_.target_logged_in_watchers = sample_process(options_.pid);
        begin_window(now);
      }
      break;
    case Phase::WINDOW:
      // Runs before the end is tested, so sends that came due during the last wait still go out.
      send_due(now);
      if (now >= window_end_) {
        if (status_reader_) results_.status = status_reader_->finish();
        phase_ = Phase::GRACE;
        // Counted from the planned end of the window and not from now, so a late wake-up does not
        // lengthen the grace time.
        grace_end_ = window_end_ + seconds_to_ns(options_.grace_s);
      }
      break;
    case Phase::GRACE:
      // Ends early once the players have everything and the watchers have at least as many updates
      // as expected. The watcher figure is a plain count; whether they were the right ones is
      // settled after the thread has ended.
      if ((outstanding_ == 0 && (!pool_ || pool_->updates_received() >= results_.watcher_expected)) ||
          now >= grace_end_) {
        phase_ = Phase::DONE;
      }
      break;
    case Phase::DONE:
    case Phase::FAILED:
      break;
  }
}

int LoadGenerator::wait_ms(Nanos now) const {
  Nanos until = now + static_cast<Nanos>(IDLE_WAIT_MS) * 1'000'000;
  if (phase_ == Phase::SETTLE) until = std::min(until, settle_until_);
  if (phase_ == Phase::GRACE) until = std::min(until, grace_end_);
  if (phase_ == Phase::WINDOW) {
    until = std::min(until, window_end_);
    if (next_send_ < total_sends_) {
      until = std::min(until, window_start_ + static_cast<Nanos>(next_send_) * send_interval_);
    }
  }
  if (until <= now) return 0;
  // Rounded up to whole milliseconds. With 300,000 ns left, rounding down would give 0 and make
  // the loop spin until the deadline; this gives 1. 3,333,333 ns gives 4.
  return static_cast<int>((until - now + 999'999) / 1'000'000);
}

int LoadGenerator::run() {
  if (!resolve_address()) return EXIT_USAGE;

  rlimit limit{};
  const auto needed = static_cast<rlim_t>(options_.players + options_.watchers + SPARE_DESCRIPTORS);
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < needed) {
    // Raises the soft limit as far as the hard limit permits, which needs no privilege. If that is
    // still below what is needed, the run stops here instead of failing halfway through the login.
    limit.rlim_cur = std::min(limit.rlim_max, std::max(needed, limit.rlim_cur));
    ::setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < needed) {
      std::fprintf(stderr,
                   "loadgen: %d players and %d watchers need %llu descriptors; the "
                   "limit is %llu\n",
                   options_.players, options_.watchers, static_cast<unsigned long long>(needed),
                   static_cast<unsigned long long>(limit.rlim_cur));
      return EXIT_USAGE;
    }
  }

  random_.seed(options_.seed ? *options_.seed : std::random_device{}());
  epoll_ = Socket(::epoll_create1(EPOLL_CLOEXEC));
  conns_.resize(static_cast<std::size_t>(options_.players));
  for (int i = 0; i < options_.players; ++i) {
    Connection& conn = conns_[static_cast<std::size_t>(i)];
    conn.index = i;
    // 60 players make rooms 0 to 9; player 13 goes to room 2, whose first index is 12. The rooms
    // built below use the same division.
    conn.room = i / ROOM_SIZE;
    conn.nick = options_.nick_prefix + std::to_string(i);
  }
  for (int first = 0; first < options_.players; first += ROOM_SIZE) {
    Room room;
    room.first = first;
    room.size = std::min(ROOM_SIZE, options_.players - first);
    // -1 marks a number as free. The zeros the array starts with would read as taken by connection
    // 0, and on_number would refuse the first player.
    room.by_number.fill(-1);
    rooms_.push_back(room);
  }
  std::printf("loadgen: %s %s:%d, %d players in %zu rooms, %g updates/s each, window %g s\n",
              options_.relay ? "relay" : "server", options_.host.c_str(), options_.port,
              options_.players, rooms_.size(), options_.rate, options_.window_s);
  if (options_.watchers > 0) {
    std::printf("loadgen: %d watchers on port %d, %d to %d per channel\n", options_.watchers,
                options_.web_port, options_.watchers / static_cast<int>(rooms_.size()),
                (options_.watchers + static_cast<int>(rooms_.size()) - 1) /
                    static_cast<int>(rooms_.size()));
  }
  std::fflush(stdout);

  results_.target_before = sample_process(options_.pid);
  login_start_ = last_progress_ = now_ns();
  // Connects the first room only; the others follow from on_number.
  connect_room(0);

  std::vector<epoll_event> events(MAX_EVENTS);
  while (phase_ != Phase::DONE && phase_ != Phase::FAILED) {
    const int n = ::epoll_wait(epoll_.get(), events.data(), MAX_EVENTS, wait_ms(now_ns()));
    // A signal interrupts the wait harmlessly: n is -1, the event loop is skipped and advance()
    // runs as usual.
    if (n < 0 && errno != EINTR) {
      fail(std::string("epoll_wait: ") + std::strerror(errno));
      break;
    }
    for (int i = 0; i < n && phase_ != Phase::FAILED; ++i) {
      const epoll_event& event = events[static_cast<std::size_t>(i)];
      Connection& conn = conns_[event.data.u32];
      // Skips events of a connection closed earlier in the same batch.
      if (conn.state != ConnState::CLOSED) on_event(conn, event.events);
    }
    advance(now_ns());
  }
  results_.target_end = sample_process(options_.pid);
  results_.self_end = sample_self();
  // Runs for a failed run too, so the watchers' thread is joined before anything is printed; it
  // has to precede report(), which needs the matched counts.
  take_watcher_tally();

  if (phase_ == Phase::FAILED) {
    std::fprintf(stderr, "loadgen: %s\n", failure_.c_str());
    std::printf("RESULT mode=%s players=%d rate=%g status=failed logged_in=%d\n",
                options_.relay ? "relay" : "server", options_.players, options_.rate, logged_in_);
    return EXIT_SETUP_FAILED;
  }
  report();
  const bool clean = results_.lost_updates == 0 && results_.dropped == 0 &&
                     results_.unexpected == 0 && results_.watchers.errors == 0 &&
                     results_.watcher_missing == 0 && results_.watchers.unexpected == 0;
  return options_.strict && !clean ? EXIT_NOT_CLEAN : EXIT_OK;
}

double percentile_ms(std::vector<std::uint32_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const auto at = static_cast<std::size_t>(
      std::min<double>(static_cast<double>(sorted.size() - 1),
                       std::ceil(fraction * static_cast<double>(sorted.size())) - 1));
  return static_cast<double>(sorted[at]) / 1000.0;
}

// Works out the losses, sorts the latencies and prints the readable lines, then the RESULT line
// for scripts. Must run once: it adds to counters in results_, so a second call would double the
// losses.
void LoadGenerator::report() {
  Results& r = results_;
  for (const Connection& conn : conns_) {
    for (const SentUpdate& sent : conn.sent) {
      if (sent.received < sent.expected) {
        ++r.lost_updates;
        r.missing_deliveries += static_cast<std::uint64_t>(sent.expected - sent.received);
      }
    }
  }
  for (const Connection& conn : conns_) {
    for (const SentUpdate& sent : conn.sent) {
      r.watcher_missing +=
          static_cast<std::uint64_t>(sent.watchers_expected - sent.watchers_received);
    }
  }
  std::sort(r.latencies_us.begin(), r.latencies_us.end());
  // Sorted here for report_watchers as well, which relies on it when it asks for percentiles.
  std::sort(r.watcher_latencies_us.begin(), r.watcher_latencies_us.end());
  const double p50 = percentile_ms(r.latencies_us, 0.50);
  const double p90 = percentile_ms(r.latencies_us, 0.90);
  const double p99 = percentile_ms(r.latencies_us, 0.99);
  const double max = r.latencies_us.empty() ? 0 : r.latencies_us.back() / 1000.0;
  const double window = ns_to_seconds(window_end_ - window_start_);
  const double relayed_per_s = static_cast<double>(r.delivered_in_window) / window;
  const double login_s = ns_to_seconds(r.login_ns);

  // -1 stands for a figure without its samples. The readable lines are left out then, while the
  // RESULT line prints the -1 so that its set of keys stays the same.
  double cpu_s = -1, cpu_window_s = -1, rss_before = -1, rss_logged_in = -1, per_player = -1;
  if (r.target_end) cpu_s = r.target_end->cpu_seconds;
  if (r.target_end && r.target_window_start) {
    // Ends with the sample taken after the grace time, so it covers the window and what followed,
    // as the printed text says.
    cpu_window_s = r.target_end->cpu_seconds - r.target_window_start->cpu_seconds;
  }
  if (r.target_before && r.target_logged_in) {
    rss_before = static_cast<double>(r.target_before->resident_kib);
    rss_logged_in = static_cast<double>(r.target_logged_in->resident_kib);
    per_player = (rss_logged_in - rss_before) / options_.players;
  }
  const double self_window_cpu = r.self_end.cpu_seconds - r.self_window_start.cpu_seconds;

  std::printf(
      "login       : %d players in %.3f s (%s)\n", options_.players, login_s,
      options_.relay ? "accepted and answered by the relay" : "logged in and in their channels");
  std::printf("updates     : %llu sent (%.0f/s), %llu deliveries expected\n",
              static_cast<unsigned long long>(r.sent), static_cast<double>(r.sent) / window,
              static_cast<unsigned long long>(r.expected_deliveries));
  std::printf("relayed     : %.0f/s during the %.1f s window (%llu received in all)\n",
              relayed_per_s, window, static_cast<unsigned long long>(r.delivered));
  std::printf("lost        : %llu updates (%llu deliveries missing %g s after the window)\n",
              static_cast<unsigned long long>(r.lost_updates),
              static_cast<unsigned long long>(r.missing_deliveries), options_.grace_s);
  std::printf("latency     : p50 %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms\n", p50, p90, p99,
              max);
  if (r.dropped != 0 || r.unexpected != 0) {
    std::printf("anomalies   : %llu connections dropped, %llu unexpected updates\n",
                static_cast<unsigned long long>(r.dropped),
                static_cast<unsigned long long>(r.unexpected));
  }
  if (cpu_s >= 0) {
    std::printf("pid %-7d : %.2f s CPU in all, %.2f s in the window and after\n",
                static_cast<int>(options_.pid), cpu_s, cpu_window_s);
  }
  if (per_player >= 0) {
    std::printf(
        "pid %-7d : %.0f KiB resident before login, %.0f KiB logged in: %.2f KiB per "
        "player\n",
        static_cast<int>(options_.pid), rss_before, rss_logged_in, per_player);
  }
  if (options_.watchers > 0) report_watchers(window);
  if (options_.status_reader) {
    const StatusTally& t = r.status;
    std::printf("status      : %llu fetches of /status.json, %.1f/s, %.0f KiB each, %llu errors, "
                "longest %.2f ms\n",
                static_cast<unsigned long long>(t.fetches), static_cast<double>(t.fetches) / window,
                t.fetches ? static_cast<double>(t.bytes) / 1024.0 / static_cast<double>(t.fetches) : 0.0,
                static_cast<unsigned long long>(t.errors), ns_to_ms(static_cast<double>(t.longest)));
  }
  std::printf("loadgen     : %.2f s CPU in the window and after, largest send delay %.2f ms\n",
              self_window_cpu, ns_to_ms(static_cast<double>(r.max_send_lag)));
  std::printf(
      "RESULT mode=%s players=%d rate=%g status=ok window_s=%.3f login_s=%.3f sent=%llu "
      "relayed_per_s=%.1f delivered=%llu lost=%llu missing=%llu dropped=%llu unexpected=%llu "
      "p50_ms=%.3f p90_ms=%.3f p99_ms=%.3f max_ms=%.3f cpu_s=%.2f cpu_window_s=%.2f "
      "rss_before_kib=%.0f rss_logged_in_kib=%.0f rss_per_player_kib=%.3f "
      "loadgen_cpu_window_s=%.2f max_send_delay_ms=%.3f",
      options_.relay ? "relay" : "server", options_.players, options_.rate, window, login_s,
      static_cast<unsigned long long>(r.sent), relayed_per_s,
      static_cast<unsigned long long>(r.delivered), static_cast<unsigned long long>(r.lost_updates),
      static_cast<unsigned long long>(r.missing_deliveries),
      static_cast<unsigned long long>(r.dropped), static_cast<unsigned long long>(r.unexpected),
      p50, p90, p99, max, cpu_s, cpu_window_s, rss_before, rss_logged_in, per_player,
      self_window_cpu, ns_to_ms(static_cast<double>(r.max_send_lag)));
  // These keys are appended to the same RESULT line, which has no line break until the end of the
  // function; nothing else may be printed in between.
  if (options_.watchers > 0) {
    double per_watcher = -1;
    if (r.target_before_watchers && r.target_logged_in_watchers) {
      per_watcher = (static_cast<double>(r.target_logged_in_watchers->resident_kib) -
                     static_cast<double>(r.target_before_watchers->resident_kib)) /
                    options_.watchers;
    }
    std::printf(
        " watchers=%d watchers_in=%d watcher_errors=%llu watcher_messages=%llu "
        "watcher_messages_per_s=%.1f watcher_bytes=%llu watcher_kib_per_s=%.1f "
        "watcher_expected=%llu watcher_delivered=%llu watcher_missing=%llu "
        "watcher_unexpected=%llu watcher_p50_ms=%.3f watcher_p99_ms=%.3f "
        "rss_per_watcher_kib=%.3f",
        options_.watchers, r.watchers.watchers_in, static_cast<unsigned long long>(r.watchers.errors),
        static_cast<unsigned long long>(r.watchers.messages),
        static_cast<double>(r.watchers.messages_in_window) / window,
        static_cast<unsigned long long>(r.watchers.bytes),
        static_cast<double>(r.watchers.bytes_in_window) / 1024.0 / window,
        static_cast<unsigned long long>(r.watcher_expected),
        static_cast<unsigned long long>(r.watcher_delivered),
        static_cast<unsigned long long>(r.watcher_missing),
        static_cast<unsigned long long>(r.watchers.unexpected),
        percentile_ms(r.watcher_latencies_us, 0.50), percentile_ms(r.watcher_latencies_us, 0.99),
        per_watcher);
  }
  if (options_.status_reader) {
    const StatusTally& t = r.status;
    std::printf(" status_fetches=%llu status_per_s=%.1f status_errors=%llu status_bytes=%llu "
                "status_longest_ms=%.3f",
                static_cast<unsigned long long>(t.fetches), static_cast<double>(t.fetches) / window,
                static_cast<unsigned long long>(t.errors), static_cast<unsigned long long>(t.bytes),
                ns_to_ms(static_cast<double>(t.longest)));
  }
  std::printf("\n");
}

// Prints the watchers' part of the readable report. Deliveries count updates times the watchers
// present, so 10 updates in a room with 3 watchers make 30 expected.
void LoadGenerator::report_watchers(double window) {
  Results& r = results_;
  std::printf("watchers    : %d of %d in, %llu errors\n", r.watchers.watchers_in, options_.watchers,
              static_cast<unsigned long long>(r.watchers.errors));
  // The reasons come from a map, so they are printed in alphabetical order, the same from run to
  // run.
  for (const auto& [reason, count] : r.watchers.error_reasons) {
    std::printf("watchers    :   %llu x %s\n", static_cast<unsigned long long>(count),
                reason.c_str());
  }
  std::printf(
      "watchers    : %llu messages, %.0f/s in the window; %.0f KiB, %.1f KiB/s in the window\n",
      static_cast<unsigned long long>(r.watchers.messages),
      static_cast<double>(r.watchers.messages_in_window) / window,
      static_cast<double>(r.watchers.bytes) / 1024.0,
      static_cast<double>(r.watchers.bytes_in_window) / 1024.0 / window);
  std::printf(
      "watchers    : updates %llu of %llu received (%llu missing, %llu unexpected), latency p50 "
      "%.2f ms, p99 %.2f ms\n",
      static_cast<unsigned long long>(r.watcher_delivered),
      static_cast<unsigned long long>(r.watcher_expected),
      static_cast<unsigned long long>(r.watcher_missing),
      static_cast<unsigned long long>(r.watchers.unexpected),
      percentile_ms(r.watcher_latencies_us, 0.50), percentile_ms(r.watcher_latencies_us, 0.99));
}

}  // namespace

int main(int argc, char** argv) {
  int exit_status = EXIT_OK;
  const auto options = parse_options(argc, argv, exit_status);
  // An empty result covers --help as well as errors; exit_status tells which, 0 for the former.
  if (!options) return exit_status;
  // Holds a reference to the options, which live in main until the generator is gone.
  LoadGenerator generator(*options);
  return generator.run();
}
