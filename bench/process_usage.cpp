// /proc/<pid>/stat holds utime and stime as fields 14 and 15 in clock ticks; the
// command name (field 2) may contain blanks, so fields are counted after its closing
// parenthesis. /proc/<pid>/statm holds the resident size in pages as its second field.
#include "process_usage.h"

#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

namespace {

constexpr int UTIME_AFTER_NAME = 12;  // field 14 is the 12th after the name's ')'

std::optional<std::string> read_whole(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::optional<ProcessUsage> sample_process(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  const std::string base = "/proc/" + std::to_string(pid);
  const auto stat = read_whole(base + "/stat");
  const auto statm = read_whole(base + "/statm");
  if (!stat || !statm) return std::nullopt;
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;

  std::istringstream fields(stat->substr(name_end + 1));
  std::string skipped;
  for (int i = 1; i < UTIME_AFTER_NAME; ++i) fields >> skipped;
  unsigned long long utime = 0;
  unsigned long long stime = 0;
  if (!(fields >> utime >> stime)) return std::nullopt;

  std::istringstream pages(*statm);
  unsigned long long size = 0;
  unsigned long long resident = 0;
  if (!(pages >> size >> resident)) return std::nullopt;

  ProcessUsage usage;
  usage.cpu_seconds =
      static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  usage.resident_kib =
      static_cast<long>(resident * static_cast<unsigned long long>(::sysconf(_SC_PAGESIZE)) / 1024);
  return usage;
}

ProcessUsage sample_self() {
  ProcessUsage usage;
  rusage self{};
  ::getrusage(RUSAGE_SELF, &self);
  usage.cpu_seconds = static_cast<double>(self.ru_utime.tv_sec + self.ru_stime.tv_sec) +
                      static_cast<double>(self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e6;
  usage.resident_kib = self.ru_maxrss;  // the peak: what the generator needed at most
  return usage;
}

}  // namespace bench
