// Whole-file input and output for the stored files. Files the server writes back
// (game.conf, game.winlist) are replaced atomically: the content goes to a new file
// beside the old one, which is renamed over it only once everything is on disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Writes `content` as the file at `path`. False when the file could not be written
// completely, or when it exists and may not be written; the old file (if any) is
// then untouched and no temporary file is left. A path that is a symbolic link has
// its target replaced; the link stays. In a directory where no new file may be
// created, an existing file that may be written is rewritten in place (not atomic).
bool replace_file(const std::string& path, std::string_view content);

// Removes the temporary files that replacements of `path` left behind when they were
// interrupted (a crash, a kill); returns their paths. Only names of exactly the form
// replace_file creates are touched.
std::vector<std::string> remove_replacement_leftovers(const std::string& path);

// Writes `content` in place (create or truncate), for files that are only ever
// created, never replaced. A new file gets `mode` narrowed by the umask; an existing
// one keeps its own. False when it could not be opened or written completely.
bool write_new_file(const std::string& path, std::string_view content, unsigned mode = 0666);

// The settings files are read up to this size: far beyond any real one, it keeps a
// file that never ends (a link to /dev/zero) from taking all memory.
constexpr std::size_t TEXT_FILE_MAX = 16 * 1024 * 1024;

// The content of a file (its first `limit` bytes when `limit` is not 0), or false
// when it cannot be opened or is a directory. A read error part way keeps what was read
// before it.
bool read_whole_file(const std::string& path, std::string& content,
                     std::size_t limit = TEXT_FILE_MAX);
