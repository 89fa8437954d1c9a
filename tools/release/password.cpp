#include "tools/release/password.hpp"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>

namespace plyx::release {
namespace {

// Reads one line from the terminal with echo off; the terminal's state is
// restored even when the read fails.
ToolResult<std::string> askOnTerminal(int tty, std::string_view prompt) {
  termios saved{};
  if (::tcgetattr(tty, &saved) != 0) return toolFailure("cannot switch the terminal's echo off");
  termios quiet = saved;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  quiet.c_lflag |= ECHONL;
  if (::tcsetattr(tty, TCSAFLUSH, &quiet) != 0) return toolFailure("cannot switch the terminal's echo off");
  (void)!::write(tty, prompt.data(), prompt.size());
  std::string line;
  char c;
  bool ended = false;
  while (true) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n <= 0 || c == '\n') {
      ended = n > 0;
      break;
    }
    line.push_back(c);
  }
  ::tcsetattr(tty, TCSAFLUSH, &saved);
  if (!ended) return toolFailure("no password was entered");
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

ToolResult<std::string> readPassword(std::string_view prompt, bool confirm) {
  if (const char* fromEnvironment = std::getenv(std::string(kPasswordVariable).c_str())) {
    if (*fromEnvironment == '\0') return toolFailure(std::string(kPasswordVariable) + " is empty");
    return std::string(fromEnvironment);
  }
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0)
    return toolFailure("a password is needed: set " + std::string(kPasswordVariable) +
                       " or run on a terminal (keys for CI are made without one: keygen -W)");
  auto first = askOnTerminal(tty, prompt);
  if (first && first->empty()) first = toolFailure("the password is empty (for a key without one use keygen -W)");
  if (first && confirm) {
    auto second = askOnTerminal(tty, "Password (again): ");
    if (!second) first = std::unexpected(second.error());
    else if (*second != *first) first = toolFailure("the passwords do not match");
  }
  ::close(tty);
  return first;
}

}  // namespace plyx::release
