// Every text the admission and login subsystem sends or logs, in one place so the
// protocol can be read in one sitting. Game messages end in 0xFF (a literal of its
// own, so no hex digit can merge into the escape); plain query answers end in "\n".
#pragma once

// Admission.
inline constexpr const char* MSG_BANNED = "noconnecting You are banned from server!\xff";
// Also covers a full channel: handle_init_line sends it when lowest_free_playernum gives 0, before
// it reads the line, so even a plain query can get this reply. A WebSocket opened over its
// address's pre-login cap gets it too.
inline constexpr const char* MSG_SERVER_FULL = "noconnecting Server is Full!\xff";
inline constexpr const char* LOG_ACCEPT_FAILED = "Failed TELNET incoming connection from %s";
inline constexpr const char* LOG_SERVER_FULL = "Server FULL - Denying\n";
// %llu takes an unsigned long long, so a std::uint64_t counter has to be cast for it.
inline constexpr const char* LOG_PRELOGIN_FULL =
    "%s: Too many connections not logged in - Denying (%llu refused)\n";
inline constexpr const char* LOG_INCOMING = "Incoming Telnet connection: %s\n";
inline constexpr const char* DEFAULT_CHANNEL_NAME = "lineblox";
// Nothing separates name and number: "lineblox" with 2 gives "lineblox2".
inline constexpr const char* NUMBERED_CHANNEL_NAME = "%s%d";

// Pre-login queries: the words, their log lines and their plain-text answers.
inline constexpr const char* QUERY_PLAYERS = "playerquery";
inline constexpr const char* QUERY_VERSION = "version";
inline constexpr const char* QUERY_LISTCHAN = "listchan";
inline constexpr const char* QUERY_LISTUSER = "listuser";
inline constexpr const char* QUERY_WINLIST = "getwinlist";
inline constexpr const char* LOG_QUERY_PLAYERS = "%s: Playerquery request\n";
inline constexpr const char* LOG_QUERY_VERSION = "%s: Version request\n";
inline constexpr const char* LOG_QUERY_LISTCHAN = "%s: ListChan request\n";
inline constexpr const char* LOG_QUERY_LISTUSER = "%s: ListUser request\n";
inline constexpr const char* LOG_QUERY_WINLIST = "%s: GetWinlist request\n";
// The number is count_players of the asking client's own channel, not a sum over the channels.
inline constexpr const char* ANSWER_PLAYERS = "Number of players logged in: %d\n";
// Carries its own +OK line, so answer_version sends no ANSWER_END after it.
inline constexpr const char* ANSWER_VERSION = "%s.%s\n+OK\n";
// Name, topic, players present, maxplayers, priority and game_state as a number; answer_listchan
// must pass them in this order.
inline constexpr const char* ANSWER_CHANNEL = "\"%s\" \"%s\" %d %d %d %d\n";
inline constexpr const char* ANSWER_USER = "\"%s\" \"%s\" \"%s\" %d %d %d \"%s\"\n";
// %lu is why answer_winlist casts the score to unsigned long.
inline constexpr const char* ANSWER_WINLIST_ROW = "\"%s\" %c %lu\n";
// Sent after the rows even when there are none, so an empty list still has an end.
inline constexpr const char* ANSWER_END = "+OK\n";

// Login.
inline constexpr const char* LOGIN_WORD = "brikkastart";
// Compared with letter case ignored, so "Server" is refused as well.
inline constexpr const char* RESERVED_NICK = "server";
// The nickname goes in with its 0xFF and control bytes erased, since a 0xFF inside it would end
// this message early.
inline constexpr const char* MSG_NICK_NOT_ALLOWED = "noconnecting Nickname %s not allowed!\xff";
inline constexpr const char* MSG_VERSION_MISMATCH =
    "noconnecting Lineblox version (%s) does not match Server's (%s)!\xff";
inline constexpr const char* MSG_NICK_EXISTS = "noconnecting Nickname already exists on server!\xff";
// Last step of check_login, sent after the winlist once the client is in STATE_TEAM.
inline constexpr const char* MSG_PLAYERNUM = "playernum %d\xff";
inline constexpr const char* LOG_FULL = "%s: Disconnected because of FULL server.\n";
inline constexpr const char* LOG_INIT_LINE = "INIT: %s\n";
inline constexpr const char* LOG_INVALID_COMMAND =
    "%s: Disconnected due to invalid command (This can be normal)\n";
inline constexpr const char* LOG_FAILED_DECRYPTION = "%s: Disconnected due to failed decryption: %s\n";
inline constexpr const char* LOG_DECRYPTED = "DECR: %s\n";
inline constexpr const char* LOG_INVALID_BRIKKASTART =
    "%s: Disconnected due to invalid brikkastart: %s\n";
inline constexpr const char* LOG_INVALID_NICK = "%s Disconnected due to invalid nickname: %s\n";
// The first field is the nickname here, where the neighbouring refusals log the host.
inline constexpr const char* LOG_VERSION_NOT_ALLOWED = "%s: Client version (%s) not allowed!\n";
inline constexpr const char* LOG_NICK_EXISTS =
    "%s: Disconnected since nickname already exists on server: %s\n";

// Login line decoding.
inline constexpr const char* LOG_LEARN = "LEARN\n";
inline constexpr const char* LOG_LEARNED_TYPE = "%d\n";
inline constexpr const char* LOG_UNKNOWN_TYPE = "Unknown encryption type at pos %d.\n";
inline constexpr const char* LOG_PERIOD = "total=%d\n";

// Team statement and channel entry.
inline constexpr const char* TEAM_PREFIX = "team %d ";
// Two messages in one text, each with its own 0xFF; it takes four arguments, a number and a string
// for each.
inline constexpr const char* MSG_PLAYERJOIN_TEAM = "playerjoin %d %s\xff" "team %d %s\xff";
inline constexpr const char* MSG_MOTD_LINE = "pline 0 %s\xff";
inline constexpr const char* MSG_PLAYERLOST = "playerlost %d\xff";
inline constexpr const char* MSG_INGAME = "ingame\xff";
inline constexpr const char* MSG_PAUSED = "pause 1\xff";
// "%chas" is %c followed by the word "has", so five arguments are needed: byte, string, byte,
// byte, string.
inline constexpr const char* MSG_GREETING = "pline 0 %c%s%c %chas joined channel #%s\xff";
// Like the two bytes below it, this is under 0x20, a range refused_in_nick bars from nicknames, so
// no nickname can bring such a byte into the greeting.
inline constexpr char GREETING_NICK_BYTE = 12;
inline constexpr char GREETING_END_NICK_BYTE = 4;
inline constexpr char GREETING_TEXT_BYTE = 12;
inline constexpr const char* LOG_BAD_TEAM = "Incorrect TEAM statement - %s!\n";
inline constexpr const char* LOG_NEW_CONNECTION = "#%s-%s New connection\n";
inline constexpr const char* MOTD_FILE = "game.motd";
