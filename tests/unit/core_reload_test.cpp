// The SIGHUP reload: game.conf laid over the running settings as /reset does (keys it
// does not name keep their values, new sections become channels), game.secure read as
// at start-up (its template written when missing), one log entry either way.
#include <gtest/gtest.h>

#include <string>

#include "channel/records.h"
#include "config/settings.h"
#include "core/log.h"
#include "daemon/server.h"
#include "unit/fixture.h"

namespace {

class ReloadTest : public ServerStateTest {};

TEST_F(ReloadTest, ReadsBothFilesAgainAndSaysSo) {
  server.settings.maxchannels = 9;
  write_file("game.conf", "verbose=3\n[hup]\npriority=70\n");
  write_file("game.secure", "op_password=fresh\n");
  reload_configuration(server);
  EXPECT_EQ(server.settings.verbose, 3);
  EXPECT_EQ(server.settings.maxchannels, 9);
  ASSERT_NE(server.world.find_channel("hup"), nullptr);
  EXPECT_EQ(server.world.find_channel("hup")->priority, 70);
  EXPECT_EQ(server.settings.op_password, "fresh");
  EXPECT_NE(read_file("game.log").find(" Got HUP Signal - Read game.conf and game.secure again\n"),
            std::string::npos);
}

TEST_F(ReloadTest, MissingFilesKeepTheSettingsAndWriteTheSecurityTemplate) {
  set_log_verbosity(4);
  server.settings.op_password = "old";
  reload_configuration(server);
  EXPECT_EQ(server.settings.verbose, 4);
  EXPECT_EQ(server.settings.op_password, "");
  EXPECT_NE(read_file("game.secure").find("#op_password="), std::string::npos);
  EXPECT_NE(read_file("game.log").find(
                " Got HUP Signal - No game configuration found, read game.secure again\n"),
            std::string::npos);
}

}  // namespace
