// Every text the server sends to a peer, in one place so the protocol can be read in
// one sitting: refusals and query answers before login, the game messages, and the
// partyline texts of player 0 (the server). Game messages end in 0xFF, a literal of
// its own so no hex digit can merge into the escape; plain query answers end in "\n".
// MSG_ names a game message, TXT_ a partyline text, ANSWER_ a query answer; "%c"
// arguments are attribute bytes. Log texts stay with the code that logs them.
// wire/ sits at the bottom beside core and includes nothing outside itself: the socket
// layer, config and every protocol subsystem read its bytes, so no higher home would do.
#pragma once

#include <array>
#include <cinttypes>
#include <cstddef>

#include "wire/attributes.h"

// Two texts sent as one: the first without its final 0, then the second.
template <std::size_t A, std::size_t B>
constexpr std::array<char, A + B - 1> join_texts(const char (&first)[A], const char (&second)[B]) {
  std::array<char, A + B - 1> joined{};
  for (std::size_t i = 0; i + 1 < A; ++i) joined[i] = first[i];
  for (std::size_t i = 0; i < B; ++i) joined[A - 1 + i] = second[i];
  return joined;
}

// ---- A watcher's ends: the reason of the WebSocket's close frame --------------------
inline constexpr char CLOSE_NO_SUCH_CHANNEL[] = "no such channel";
inline constexpr char CLOSE_WATCHERS_ON_CHANNEL[] = "too many watchers on this channel";
inline constexpr char CLOSE_WATCHERS_ON_SERVER[] = "too many watchers";
inline constexpr char CLOSE_CHANNEL_CLOSED[] = "channel closed";

// ---- Refusals: one message, then the connection closes ----------------------------
inline constexpr char MSG_BANNED[] = "noconnecting You are banned from server!\xff";
inline constexpr char MSG_SERVER_FULL[] = "noconnecting Server is Full!\xff";
inline constexpr char MSG_NICK_NOT_ALLOWED[] = "noconnecting Nickname %s not allowed!\xff";
inline constexpr char MSG_VERSION_MISMATCH[] =
    "noconnecting Lineblox version (%s) does not match Server's (%s)!\xff";
inline constexpr char MSG_NICK_EXISTS[] = "noconnecting Nickname already exists on server!\xff";

// ---- Plain-text answers to the queries before login --------------------------------
inline constexpr char ANSWER_PLAYERS[] = "Number of players logged in: %d\n";
inline constexpr char ANSWER_VERSION[] = "%s.%s\n+OK\n";
inline constexpr char ANSWER_CHANNEL[] = "\"%s\" \"%s\" %d %d %d %d\n";
inline constexpr char ANSWER_USER[] = "\"%s\" \"%s\" \"%s\" %d %d %d \"%s\"\n";
inline constexpr char ANSWER_WINLIST_ROW[] = "\"%s\" %c %lu\n";
inline constexpr char ANSWER_END[] = "+OK\n";

// ---- Game messages: players and channel membership ---------------------------------
inline constexpr char MSG_PLAYERNUM[] = "playernum %d\xff";
inline constexpr char MSG_PLAYERJOIN[] = "playerjoin %d %s\xff";
inline constexpr char MSG_PLAYERLEAVE[] = "playerleave %d\xff";
inline constexpr char MSG_TEAM[] = "team %d %s\xff";
// Channel entry introduces a player in one piece: who it is, then its team.
inline constexpr auto MSG_PLAYERJOIN_TEAM = join_texts(MSG_PLAYERJOIN, MSG_TEAM);
inline constexpr char MSG_KICK[] = "kick %d\xff";

// ---- Game messages: chat and play, relayed -----------------------------------------
inline constexpr char MSG_PLINE[] = "pline %d %c%s\xff";  // ATTR_PLAIN before the text
inline constexpr char MSG_PLINEACT[] = "plineact %d %s\xff";
inline constexpr char MSG_GMSG[] = "gmsg %s\xff";
inline constexpr char MSG_GMSG_NAMED[] = "gmsg %s %s\xff";
inline constexpr char MSG_PONG[] = "gmsg * PONG\xff";
// A field update as relayed, and a whole field in its wire form (send_field).
inline constexpr char MSG_FIELD[] = "f %d %s\xff";
inline constexpr char MSG_LVL[] = "lvl %d %d\xff";
inline constexpr char MSG_SB[] = "sb %d %s %d\xff";
// One line added to every player in sudden death.
inline constexpr char MSG_SUDDEN_DEATH_LINE[] = "sb 0 a 0\xff";

// ---- Game messages: the game's course ----------------------------------------------
// "newgame 0 ", six numbers, the block and special letters, the two flags.
inline constexpr char MSG_NEWGAME_HEAD[] = "newgame 0 ";
inline constexpr char MSG_NEWGAME_NUMBERS[] = "%d %d %d %d %d %d ";
inline constexpr char MSG_NEWGAME_TAIL[] = " %d %d\xff";
inline constexpr char MSG_ENDGAME[] = "endgame\xff";
inline constexpr char MSG_INGAME[] = "ingame\xff";
inline constexpr char MSG_PAUSE[] = "pause %d\xff";
inline constexpr char MSG_PAUSED[] = "pause 1\xff";
inline constexpr char MSG_PLAYERLOST[] = "playerlost %d\xff";
inline constexpr char MSG_PLAYERWON[] = "playerwon %d\xff";
// The winlist message: the head, one row text per used row of the top ten, 0xFF.
inline constexpr char MSG_WINLIST_HEAD[] = "winlist";
inline constexpr char MSG_WINLIST_ROW[] = " %c%s;%lu";
inline constexpr char MSG_WINLIST_END[] = "\xff";

// ---- Partyline texts of the server: channel life -----------------------------------
inline constexpr char TXT_MOTD_LINE[] = "pline 0 %s\xff";
// (ATTR_NOTICE, nick, ATTR_PLAIN, ATTR_NOTICE, channel) to the entered channel's
// members, the newcomer included; ATTR_DIM instead of ATTR_NOTICE to the channel left.
inline constexpr char TXT_HAS_JOINED_CHANNEL[] = "pline 0 %c%s%c %chas joined channel #%s\xff";
inline constexpr char TXT_TIMED_OUT[] = "pline 0 %cYou have timed out! Disconnecting!\xff";
inline constexpr char TXT_PLAYER_WON[] = "pline 0 ---- Player %s%c WON ----\xff";
inline constexpr char TXT_TEAM_WON[] = "pline 0 ---- Team %s%c WON ----\xff";

// ---- Partyline texts of the server: command dispatch -------------------------------
inline constexpr char TXT_INVALID_COMMAND[] = "pline 0 %cInvalid /COMMAND!\xff";
inline constexpr char TXT_NO_ACCESS[] = "pline 0 %cYou do NOT have access to that command!\xff";

// ---- /help -------------------------------------------------------------------------
inline constexpr char TXT_HELP_HEADER[] =
    "pline 0 V%s.%s - Built in server commands %c(*) %crequires 'op', %c(!) %crequires '/op'\xff";
inline constexpr char TXT_HELP_MARKER_OP[] = "(*)";
inline constexpr char TXT_HELP_MARKER_AUTH_OP[] = "(!)";
inline constexpr char TXT_HELP_CLEAR_1[] = "pline 0   %c/clear\xff";
inline constexpr char TXT_HELP_CLEAR_2[] = "pline 0       %-4s %cClears the winlist\xff";
inline constexpr char TXT_HELP_JOIN_1[] = "pline 0   %c/join %c<#channel|channel number>\xff";
inline constexpr char TXT_HELP_JOIN_2[] =
    "pline 0       %-4s %cJoins or creates a virtual lineblox channel\xff";
inline constexpr char TXT_HELP_KICK_1[] = "pline 0   %c/kick %c<playernumber(s)>\xff";
inline constexpr char TXT_HELP_KICK_2[] = "pline 0       %-4s %cKicks player(s) from the server\xff";
inline constexpr char TXT_HELP_LIST_1[] = "pline 0   %c/list\xff";
inline constexpr char TXT_HELP_LIST_2[] =
    "pline 0       %-4s %cLists available virtual Lineblox channels\xff";
inline constexpr char TXT_HELP_ME_1[] = "pline 0   %c/me %c<action>\xff";
inline constexpr char TXT_HELP_ME_2[] = "pline 0            Performs an action\xff";
inline constexpr char TXT_HELP_MOVE_1[] =
    "pline 0   %c/move %c<playernumber> <new playernumber>\xff";
inline constexpr char TXT_HELP_MOVE_2[] =
    "pline 0       %-4s %cMoves a player to a new playernumber\xff";
inline constexpr char TXT_HELP_MSG_1[] = "pline 0   %c/msg %c<playernumber(s)> <msg>\xff";
inline constexpr char TXT_HELP_MSG_2[] = "pline 0       %-4s %cPrivately messages player(s)\xff";
inline constexpr char TXT_HELP_OP_1[] = "pline 0   %c/op %c<op_password>\xff";
inline constexpr char TXT_HELP_OP_2[] = "pline 0            Gain AUTHENTICATED OP status\xff";
inline constexpr char TXT_HELP_PERSISTANT_1[] = "pline 0   %c/persistant %c<0/1>\xff";
inline constexpr char TXT_HELP_PERSISTANT_2[] =
    "pline 0       %-4s %cPersistant channels are not deleted when the last person leaves\xff";
inline constexpr char TXT_HELP_PRIORITY_1[] =
    "pline 0   %c/priority %c<channel priority(1-99)>\xff";
inline constexpr char TXT_HELP_PRIORITY_2[] =
    "pline 0       %-4s %cNew players join the highest priority channel\xff";
inline constexpr char TXT_HELP_RESET_1[] = "pline 0   %c/reset\xff";
inline constexpr char TXT_HELP_RESET_2[] =
    "pline 0       %-4s %cReload saved game configuration AND persistant channel config\xff";
inline constexpr char TXT_HELP_SAVE_1[] = "pline 0   %c/save\xff";
inline constexpr char TXT_HELP_SAVE_2[] =
    "pline 0       %-4s %cAll game configuration AND persistant channel info is saved\xff";
inline constexpr char TXT_HELP_SET_1[] = "pline 0   %c/set\xff";
inline constexpr char TXT_HELP_SET_2[] =
    "pline 0       %-4s %cSet Channel Config. Type %c/set %cHELP\xff";
inline constexpr char TXT_HELP_TOPIC_1[] = "pline 0   %c/topic %c<channel topic>\xff";
inline constexpr char TXT_HELP_TOPIC_2[] =
    "pline 0       %-4s %cChanges the topic of the virtual Lineblox channel\xff";
inline constexpr char TXT_HELP_WHO_1[] = "pline 0   %c/who\xff";
inline constexpr char TXT_HELP_WHO_2[] =
    "pline 0       %-4s %cLists all logged in players, and what channel they're on\xff";
inline constexpr char TXT_HELP_WINLIST_1[] = "pline 0   %c/winlist %c[n]\xff";
inline constexpr char TXT_HELP_WINLIST_2[] = "pline 0       %-4s %cDisplays the top n players\xff";

// ---- /list -------------------------------------------------------------------------
inline constexpr char TXT_LIST_HEADER[] =
    "pline 0 %cLineblox Channel Lister - (Type %c/join %c#channelname%c)\xff";
// ATTR_DIM, "{INGAME}", ATTR_TEXT (checked below).
inline constexpr char TXT_LIST_INGAME[] = "\x06{INGAME}\x11";
static_assert(TXT_LIST_INGAME[0] == ATTR_DIM && TXT_LIST_INGAME[9] == ATTR_TEXT);
inline constexpr char TXT_LIST_NOT_INGAME[] = "                ";  // 16 blanks
inline constexpr char TXT_LIST_FULL[] =
    "pline 0 %c(%c%d%c) %c#%-6s\t%c[%cFULL%c] %s       (%d)   %c%s\xff";
inline constexpr char TXT_LIST_OPEN[] =
    "pline 0 %c(%c%d%c) %c#%-6s\t%c[%cOPEN%c-%d/%d%c] %s (%d)   %c%s\xff";

// ---- /join -------------------------------------------------------------------------
inline constexpr char TXT_JOIN_FORMAT[] = "pline 0 %cFormat: %c/join %c<#channel|channel number>\xff";
inline constexpr char TXT_JOIN_NO_MORE_CHANNELS[] = "pline 0 %cCannot create any more channels!\xff";
inline constexpr char TXT_JOIN_CANNOT_CREATE[] = "pline 0 %cCannot create new channel\xff";
inline constexpr char TXT_JOIN_CREATED[] = "pline 0 %cCreated new Channel - %c#%s%c\xff";
inline constexpr char TXT_JOIN_FULL[] = "pline 0 %cThat channel is %cFULL%c!\xff";
inline constexpr char TXT_JOIN_JOINED[] = "pline 0 %cJoined existing Channel - %c#%s%c\xff";

// ---- /who --------------------------------------------------------------------------
inline constexpr char TXT_WHO_HEADER_HOST[] = "pline 0 %cNickname\tTeam            \tChannel\tIP\xff";
inline constexpr char TXT_WHO_HEADER[] = "pline 0 %cNickname\tTeam            \tChannel\xff";
inline constexpr char TXT_WHO_ROW_HOST[] = "pline 0 %c(%c%d%c) %c%s\t%c%s\t%c#%s\t%s\xff";
inline constexpr char TXT_WHO_ROW[] = "pline 0 %c(%c%d%c) %c%s\t%c%s\t%c#%s\xff";

// ---- /topic, /priority, /persistant ------------------------------------------------
// How many watch the channel's game (the members hear it at most every 10 s).
inline constexpr char TXT_WATCHING[] = "pline 0 %c%d watching\xff";
inline constexpr char TXT_TOPIC_CHANGED[] = "pline 0 %c%s%c%c changes the channel topic to %s\xff";
inline constexpr char TXT_PRIORITY_RANGE[] =
    "pline 0 %cChannel priority should lie in the range of 0 to 99. 0 prevents people from "
    "automatically joining.\xff";
inline constexpr char TXT_PRIORITY_CHANGED[] =
    "pline 0 %c%s%c%c changes the channel priority to %d\xff";
inline constexpr char TXT_PERSISTANT_OFF[] =
    "pline 0 %cChannel will be deleted when last player leaves\xff";
inline constexpr char TXT_PERSISTANT_ON[] =
    "pline 0 %cChannel is now persistant, and will not be deleted\xff";

// ---- /msg, /move, /op --------------------------------------------------------------
inline constexpr char TXT_MSG[] = "pline %d %c(msg)%c %s\xff";
inline constexpr char TXT_MOVE_IN_GAME[] =
    "pline 0 %cCommand unavailable while a game is in progress. Stop it first.\xff";
inline constexpr char TXT_MOVE_USAGE[] = "pline 0 %c/move %c<playernumber> <newplayernumber>\xff";
inline constexpr char TXT_OP_INVALID[] = "pline 0 Invalid Password! (Attempt logged)\xff";
inline constexpr char TXT_OP_GRANTED[] =
    "pline 0 %cYour security level is now: %cAUTHENTICATED OP\xff";

// ---- /set --------------------------------------------------------------------------
inline constexpr char TXT_SET_UPDATED[] = "pline 0 %cSettings Updated!\xff";
inline constexpr char TXT_SET_NOT_ENOUGH[] = "pline 0 %cNot enough parameters. Try %c/set %c%s\xff";
inline constexpr char TXT_SET_SUM_100[] = "pline 0 %cAll Parameters must add up to 100%%\xff";
inline constexpr char TXT_SET_INVALID_CAPITAL[] = "pline 0 %cInvalid Parameters\xff";
inline constexpr char TXT_SET_INVALID[] = "pline 0 %cInvalid parameters\xff";

inline constexpr char TXT_SET_OVERVIEW_1[] = "pline 0 %cSET %ccommands - Set channel attributes\xff";
inline constexpr char TXT_SET_OVERVIEW_2[] =
    "pline 0 %cCommands are of the general form: %c/set %c<command>%c[%cvalue [..value]%c]\xff";
inline constexpr char TXT_SET_OVERVIEW_3[] =
    "pline 0 %cWhen given without a value, the current value is returned.\xff";
inline constexpr char TXT_SET_OVERVIEW_BLOCK[] =
    "pline 0 %c/set %cBLOCK %cll lz sq rl rz hc ln   %cSet Block Configuration\xff";
inline constexpr char TXT_SET_OVERVIEW_SPECIAL[] =
    "pline 0 %c/set %cSPECIAL %cA C N R S B G Q O   %cSet Special Configuration\xff";
inline constexpr char TXT_SET_OVERVIEW_SUDDENDEATH[] =
    "pline 0 %c/set %cSUDDENDEATH %cto la sl   %cSet SuddenDeath Configuration\xff";
inline constexpr char TXT_SET_OVERVIEW_SUDDENDEATHMSG[] =
    "pline 0 %c/set %cSUDDENDEATHMSG %cmsg   %cSet SuddenDeath Message\xff";
inline constexpr char TXT_SET_OVERVIEW_RULES[] =
    "pline 0 %c/set %cRULES %csl ll li ls sa sc cr al   %cSet Rules Configuration\xff";
inline constexpr char TXT_SET_OVERVIEW_MISC[] =
    "pline 0 %c/set %cMISC %csc sa pi   %cSet Misc Configuration\xff";
inline constexpr char TXT_SET_OVERVIEW_LAST[] =
    "pline 0 %cType %c/set %ccommandname %cto find out what the parameters mean.\xff";

// The help of one subcommand: its title (ATTR_HIGHLIGHT), what it sets (ATTR_TEXT), one
// line per value (ATTR_VALUE, abbreviation, ATTR_TEXT, meaning), for BLOCK and SPECIAL
// the 100% reminder, an example and the channel's current values.
struct SetValueText {
  const char* abbreviation;
  const char* meaning;
};
inline constexpr char TXT_SET_TITLE[] = "pline 0 %c%s\xff";
inline constexpr char TXT_SET_PARAMETER[] = "pline 0 %c%s\t%c%s\xff";
inline constexpr char TXT_SET_ALL_PERCENT[] = "pline 0 %cAll percentages add up to a total of 100%%\xff";
inline constexpr char TXT_SET_EXAMPLE[] = "pline 0 %cIE: %c/set %c%s %c%s\xff";
inline constexpr char TXT_SET_CURRENT_TEXT[] = "pline 0 Current Setting: %s\xff";
inline constexpr char TXT_SET_CURRENT_NUMBERS[] = "pline 0 Current Setting:";  // " %d" per value, 0xFF

inline constexpr char TXT_SET_BLOCK_ABOUT[] =
    "pline 0 %cSet the percentage occurance of blocks in a game\xff";
inline constexpr SetValueText TXT_SET_BLOCK_VALUES[] = {
    {"ll", "Percent Left L shaped block"},   {"lz", "Percent Left Z shaped block"},
    {"sq", "Percent Square shaped block"},   {"rl", "Percent Right L shaped block"},
    {"rz", "Percent Right Z shaped block"},  {"hc", "Percent HalfCross shaped block"},
    {"ln", "Percent Line shaped block"},
};
inline constexpr char TXT_SET_BLOCK_EXAMPLE[] = "14 14 15 14 14 14 15";

inline constexpr char TXT_SET_SPECIAL_ABOUT[] =
    "pline 0 %cSet the percentage occurance of special blocks in a game\xff";
inline constexpr SetValueText TXT_SET_SPECIAL_VALUES[] = {
    {"A", "Percent ADDLINE block"},     {"C", "Percent CLEARLINE block"},
    {"N", "Percent NUKEFIELD block"},   {"R", "Percent RANDOMCLEAR block"},
    {"S", "Percent SWITCHFIELD block"}, {"B", "Percent CLEARSPECIAL block"},
    {"G", "Percent GRAVITY block"},     {"Q", "Percent QUAKEFIELD block"},
    {"O", "Percent BLOCKBOMB block"},
};
inline constexpr char TXT_SET_SPECIAL_EXAMPLE[] = "32 18 1 11 3 14 1 6 14";

inline constexpr char TXT_SET_SUDDENDEATH_ABOUT[] =
    "pline 0 %cSet the configuration for SUDDENDEATH mode\xff";
inline constexpr SetValueText TXT_SET_SUDDENDEATH_VALUES[] = {
    {"to", "Number of Seconds till SuddenDeath Mode"},
    {"la", "Number of Lines to add each time"},
    {"sl", "Number of Seconds between each add line"},
};
inline constexpr char TXT_SET_SUDDENDEATH_EXAMPLE[] = "180 1 30";

inline constexpr char TXT_SET_SUDDENDEATHMSG_ABOUT[] =
    "pline 0 %cSet the Message sent to players when SuddenDeath mode arrives\xff";
inline constexpr SetValueText TXT_SET_SUDDENDEATHMSG_VALUES[] = {
    {"msg", "Message to send to players"},
};
inline constexpr char TXT_SET_SUDDENDEATHMSG_EXAMPLE[] = "Time's up! It's SUDDEN DEATH MODE!";

inline constexpr char TXT_SET_RULES_ABOUT[] = "pline 0 %cSet the Channel Rules in the game\xff";
inline constexpr SetValueText TXT_SET_RULES_VALUES[] = {
    {"sl", "Starting Level of all players"},     {"ll", "Lines per level"},
    {"li", "Amount level increases each time"},  {"ls", "Lines per special"},
    {"sa", "Number of specials added each time"}, {"sc", "Special Capacity of players"},
    {"cr", "Play with classic rules?"},          {"al", "Average all players levels?"},
};
inline constexpr char TXT_SET_RULES_EXAMPLE[] = "1 2 1 1 1 18 1 1";

inline constexpr char TXT_SET_MISC_ABOUT[] = "pline 0 %cSet Misc options\xff";
inline constexpr SetValueText TXT_SET_MISC_VALUES[] = {
    {"sc", "Strip Colour from GameMessages?"},
    {"sa", "Server Announces winner?"},
    {"pi", "Intercept \"t\" in a Gamemessage as PING?"},
};
inline constexpr char TXT_SET_MISC_EXAMPLE[] = " 1 1 1";

// ---- /winlist, /save, /reset -------------------------------------------------------
inline constexpr char TXT_WINLIST_TITLE[] = "pline 0 %cTop %d Winlist\xff";
inline constexpr char TXT_WINLIST_TEAM[] = "pline 0 %c%d. %4" PRIu64 " - Team %s\xff";
inline constexpr char TXT_WINLIST_PLAYER[] = "pline 0 %c%d. %4" PRIu64 " - Player %s\xff";
inline constexpr char TXT_SAVED[] = "pline 0 %cGame configuration and Persistant Channel info saved\xff";
inline constexpr char TXT_NOT_SAVED[] = "pline 0 %cGame configuration could NOT be saved!\xff";
inline constexpr char TXT_LOADED[] = "pline 0 %cGame configuration and Persistant Channel info loaded\xff";
inline constexpr char TXT_NOT_FOUND[] = "pline 0 %cNo game configuration found!\xff";
