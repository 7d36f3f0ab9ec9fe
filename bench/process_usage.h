// What another process has used so far, read from /proc: processor time (user plus
// system) and resident memory. The load generator samples the process under test with
// it; a process that is gone (or a pid of 0) reads as nothing.
#pragma once

#include <sys/types.h>

#include <optional>

namespace bench {

struct ProcessUsage {
  double cpu_seconds = 0;  // utime + stime since the process started
  long resident_kib = 0;   // resident set size
};

std::optional<ProcessUsage> sample_process(pid_t pid);

// The same for the calling process.
ProcessUsage sample_self();

}  // namespace bench
