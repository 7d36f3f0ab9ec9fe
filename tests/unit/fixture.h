// The one fixture of the in-process tests: its own scratch working directory and a
// fresh Server (default settings, no channels, an empty socket table and winlist,
// the command dispatcher wired in), built for each test and gone after it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "channel/server.h"

class ServerStateTest : public ::testing::Test {
 protected:
  ServerStateTest();
  ~ServerStateTest() override;

  void SetUp() override;
  void TearDown() override;

  // The whole content of a file in the scratch directory ("" when missing).
  static std::string read_file(const std::string& name);
  static void write_file(const std::string& name, const std::string& content);
  static bool file_exists(const std::string& name);

  // Ends the test's Server and builds a fresh one in its place (a table of cases
  // that each need an empty world); `server` names the new one.
  void fresh_server();

  std::optional<Server> holder_;
  Server& server;

 private:
  std::string old_dir_;
  std::string dir_;
};
