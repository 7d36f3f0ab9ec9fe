// Helpers for the client's end-to-end tests: the built lineblox run as a child process
// with its output in files, shell commands whose output is wanted (tmux), and a bounded
// wait for a condition.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace client_e2e {

using Millis = std::chrono::milliseconds;

class ChildProcess {
 public:
  // Starts lineblox with `args`; standard output and error go to the two files.
  ChildProcess(const std::vector<std::string>& args, const std::string& out_file,
               const std::string& err_file);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The exit status once the process has ended within the limit; nothing otherwise.
  std::optional<int> wait(Millis limit);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// Runs a shell command and returns what it printed.
std::string run_command(const std::string& command);
// Polls `done` every few milliseconds until it holds or the limit passes.
bool wait_until(const std::function<bool()>& done, Millis limit);
std::string read_text_file(const std::string& path);
// Single quotes for the shell.
std::string quoted(const std::string& text);

}  // namespace client_e2e
