// The framing byte: every game message ends with 0xFF, in both directions. The texts
// of wire/to_client.h spell it as "\xff" inside their literals; code that builds or
// cuts messages byte by byte uses this name.
#pragma once

inline constexpr char MESSAGE_END = '\xff';
