// Every word the server reads from a peer: the queries and the login word before
// login, the team statement, the first words of in-channel messages and the /set
// subcommands. The slash command words are the rows of config/command_levels.h, where
// each word is also its game.conf key. Words match in any letter case unless a
// comment says otherwise. No includes of ours: every layer may read this file.
#pragma once

#include <string_view>

// ---- Before login: plain-text queries (the whole line) and the login word ----------
inline constexpr char QUERY_PLAYERS[] = "playerquery";
inline constexpr char QUERY_VERSION[] = "version";
inline constexpr char QUERY_LISTCHAN[] = "listchan";
inline constexpr char QUERY_LISTUSER[] = "listuser";
inline constexpr char QUERY_WINLIST[] = "getwinlist";

// The decoded login text starts with this word, exact case; the decoder learns the
// key from its first LOGIN_KNOWN_CHARS characters.
inline constexpr std::string_view LOGIN_WORD = "brikkastart";
inline constexpr std::size_t LOGIN_KNOWN_CHARS = 10;
static_assert(LOGIN_KNOWN_CHARS <= LOGIN_WORD.size());
// The name the server speaks under; no client may log in with it.
inline constexpr char RESERVED_NICK[] = "server";

// ---- After login: the team statement, "team N TEAM" with the own number, exact case --
inline constexpr char TEAM_PREFIX[] = "team %d ";

// ---- In a channel: the first word picks the handler --------------------------------
inline constexpr char WORD_PLINE[] = "pline";
inline constexpr char WORD_PLINEACT[] = "plineact";
inline constexpr char WORD_TEAM[] = "team";
inline constexpr char WORD_GMSG[] = "gmsg";
inline constexpr char WORD_FIELD[] = "f";
inline constexpr char WORD_LVL[] = "lvl";
inline constexpr char WORD_SB[] = "sb";
inline constexpr char WORD_PAUSE[] = "pause";
inline constexpr char WORD_STARTGAME[] = "startgame";
inline constexpr char WORD_PLAYERLOST[] = "playerlost";

// A chat text starting with this is a slash command.
inline constexpr std::string_view COMMAND_PREFIX = "/";
// The partyline action: clients send "/me TEXT" as plineact; /help lists it.
inline constexpr std::string_view ME_WORD = "me";

// A game message "<NICK> text" names its sender between these; "<NICK> t" from the
// sender itself is a ping.
inline constexpr std::string_view GMSG_NAME_OPEN = "<";
inline constexpr std::string_view GMSG_NAME_CLOSE = ">";
inline constexpr std::string_view GMSG_PING = " t";

// ---- /set subcommands ---------------------------------------------------------------
inline constexpr char SET_BLOCK[] = "BLOCK";
inline constexpr char SET_SPECIAL[] = "SPECIAL";
inline constexpr char SET_SUDDENDEATH[] = "SUDDENDEATH";
inline constexpr char SET_SUDDENDEATHMSG[] = "SUDDENDEATHMSG";
inline constexpr char SET_RULES[] = "RULES";
inline constexpr char SET_MISC[] = "MISC";
