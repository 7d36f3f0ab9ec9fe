// Runs a scripted session of the client core and prints every byte it sends, so the
// native build and the page's WebAssembly build (tests/web/determinism.mjs) can be
// compared byte for byte. One command a line on standard input:
//   start SEED NICK [TEAM]   a new session; prints its login message
//   recv TEXT                a message from the server (without its 0xFF)
//   act N                    an action, numbered as the page's bindings number them
//   tick MS                  the time is now MS milliseconds
//   say TEXT                 a partyline input line
//   out                      prints the bytes sent since the last "out", in hex
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "client/core/line_splitter.h"
#include "client/core/protocol.h"
#include "client/core/session.h"

namespace {

void print_hex(const std::string& bytes) {
  static const char DIGITS[] = "0123456789abcdef";
  std::string line;
  for (unsigned char c : bytes) {
    line.push_back(DIGITS[c >> 4]);
    line.push_back(DIGITS[c & 15]);
  }
  std::cout << line << '\n';
}

void act(client::Session& s, int action) {
  switch (action) {
    case 1: s.move(-1); break;
    case 2: s.move(1); break;
    case 3: s.rotate(1); break;
    case 4: s.rotate(-1); break;
    case 5: s.soft_drop(); break;
    case 6: s.hard_drop(); break;
    case 7: s.discard_special(); break;
    case 8:
      if (s.game_state() == client::GameState::STOPPED) {
        s.ask_start();
      } else {
        s.ask_stop();
      }
      break;
    case 9: s.toggle_pause(); break;
    default:
      if (action > 10 && action <= 10 + client::MAX_PLAYERS) s.use_special(action - 10);
      break;
  }
}

}  // namespace

int main() {
  std::unique_ptr<client::Session> session;
  std::int64_t now = 0;
  std::string line;
  while (std::getline(std::cin, line)) {
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? std::string() : line.substr(blank + 1);
    if (word == "start") {
      const std::size_t a = rest.find(' ');
      const std::size_t b = rest.find(' ', a + 1);
      const std::uint64_t seed = std::stoull(rest.substr(0, a));
      const std::string nick = rest.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
      const std::string team = b == std::string::npos ? std::string() : rest.substr(b + 1);
      session = std::make_unique<client::Session>(nick, team, seed);
      print_hex(session->login());
    } else if (!session) {
      std::cerr << "no session before: " << line << '\n';
      return 2;
    } else if (word == "recv") {
      // Through the splitter, as the page takes the server's bytes.
      client::LineSplitter splitter(client::Framing::GAME);
      splitter.add(rest + '\xff');
      while (const auto message = splitter.next()) session->receive(*message, now);
    } else if (word == "act") {
      act(*session, std::stoi(rest));
    } else if (word == "tick") {
      now = std::stoll(rest);
      session->tick(now);
    } else if (word == "say") {
      session->say(rest);
    } else if (word == "out") {
      print_hex(session->take_output());
    } else {
      std::cerr << "unknown command: " << line << '\n';
      return 2;
    }
  }
  return 0;
}
