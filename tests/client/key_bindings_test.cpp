// The player's keys: the defaults, a bindings file that moves keys between actions, and
// each kind of fault in the file reported with its line and left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/core/key_bindings.h"

using namespace client;

namespace {

// An unbound key answers COUNT rather than an error, as 1 and x do here, and case counts: s starts
// a game while S stops one.
TEST(KeyBindings, Defaults) {
  const KeyBindings keys;
  const std::vector<std::pair<std::string, Action>> cases = {
      {"Left", Action::MOVE_LEFT},   {"l", Action::MOVE_RIGHT},      {"Up", Action::ROTATE_CW},
      {"z", Action::ROTATE_CCW},     {"Space", Action::HARD_DROP},   {"s", Action::START_GAME},
      {"S", Action::STOP_GAME},      {"F1", Action::HELP},           {"PgUp", Action::SCROLL_UP},
      {"1", Action::COUNT},          {"x", Action::COUNT},
  };
  for (const auto& [key, action] : cases) {
    EXPECT_EQ(keys.action_of(key), action) << key;
  }
}

TEST(KeyBindings, FileChangesAndFaults) {
  KeyBindings keys;
  std::vector<std::string> errors;
  keys.read("# my keys\n"
            "\n"
            "rotate  x Up\r\n"
            "drop Down\n"
            "jump j\n"
            "pause\n"
            "quit Q 3\n"
            "help Hyper\n",
            errors);
  EXPECT_EQ(keys.action_of("x"), Action::ROTATE_CW);
  EXPECT_EQ(keys.action_of("k"), Action::COUNT) << "the line replaces the action's keys";
  EXPECT_EQ(keys.action_of("Down"), Action::HARD_DROP) << "a key moves to the action read last";
  // No line that was accepted names j, so it comes from the defaults: the rejected jump line
  // neither took it away nor left soft drop without a key.
  EXPECT_EQ(keys.keys_of(Action::SOFT_DROP), std::vector<std::string>{"j"});
  EXPECT_EQ(keys.action_of("Space"), Action::COUNT);
  // Q passes as a key name and only 3 is reported, yet the whole line is dropped, so q keeps its
  // default.
  EXPECT_EQ(keys.action_of("q"), Action::QUIT) << "a line at fault changes nothing";
  EXPECT_EQ(keys.action_of("F1"), Action::HELP);
  EXPECT_EQ(errors, (std::vector<std::string>{
                        "line 5: unknown action 'jump'",
                        "line 6: no key for pause",
                        "line 7: unknown key '3'",
                        "line 8: unknown key 'Hyper'",
                    }));
}

}  // namespace
