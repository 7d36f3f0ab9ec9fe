// The server's version, as the login check, the "version" query and the banner show it.
#pragma once

inline constexpr const char* SERVER_VERSION = "1.13";
inline constexpr const char* SERVER_BUILD = "16";
