#include "tools/release/password.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

namespace plyx::release {
namespace {

// Longer answers are refused rather than let the buffer move (and leave a copy behind).
constexpr std::size_t kMaxPasswordLength = 1024;

// What a signal arriving while echo is off must put back: the terminal's
// settings, and the answer read so far wiped before the process ends.
volatile std::sig_atomic_t gEchoOff = 0;
int gTty = -1;
termios gSaved{};
char* gAnswer = nullptr;
std::size_t gAnswerCapacity = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void restoreAndEnd(int signal) {
  if (gEchoOff) {
    ::tcsetattr(gTty, TCSAFLUSH, &gSaved);
    if (gAnswer) sodium_memzero(gAnswer, gAnswerCapacity);
  }
  std::signal(signal, SIG_DFL);
  ::raise(signal);
}

// Echo off, with the ending signals caught, for as long as it lives.
class EchoOff {
 public:
  EchoOff(int tty, char* answer, std::size_t capacity) {
    if (::tcgetattr(tty, &gSaved) != 0) return;
    gTty = tty;
    gAnswer = answer;
    gAnswerCapacity = capacity;
    struct sigaction action{};
    action.sa_handler = restoreAndEnd;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < static_cast<int>(std::size(kEndingSignals)); ++i)
      ::sigaction(kEndingSignals[i], &action, &previous_[i]);
    termios quiet = gSaved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    gEchoOff = 1;
    active_ = ::tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
    if (!active_) undo();
  }
  ~EchoOff() {
    if (active_) undo();
  }
  EchoOff(const EchoOff&) = delete;
  EchoOff& operator=(const EchoOff&) = delete;
  bool active() const { return active_; }

 private:
  void undo() {
    ::tcsetattr(gTty, TCSAFLUSH, &gSaved);
    gEchoOff = 0;
    for (int i = 0; i < static_cast<int>(std::size(kEndingSignals)); ++i)
      ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    gAnswer = nullptr;
  }
  struct sigaction previous_[std::size(kEndingSignals)]{};
  bool active_ = false;
};

void wipe(std::string& text) {
  sodium_memzero(text.data(), text.capacity());
  text.clear();
}

// Reads one line from the terminal with echo off; the terminal's state is
// restored even when the read fails or the tool is interrupted.
ToolResult<std::string> askOnTerminal(int tty, std::string_view prompt) {
  std::string line;
  line.reserve(kMaxPasswordLength + 1);
  EchoOff echoOff(tty, line.data(), line.capacity());
  if (!echoOff.active()) return toolFailure("cannot switch the terminal's echo off");
  (void)!::write(tty, prompt.data(), prompt.size());
  char c = 0;
  bool ended = false;
  bool tooLong = false;
  while (true) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || c == '\n') {
      ended = n > 0;
      break;
    }
    if (line.size() < kMaxPasswordLength) line.push_back(c);
    else tooLong = true;
  }
  c = 0;
  if (!ended || tooLong) {
    wipe(line);
    return toolFailure(tooLong ? "the password is longer than 1024 characters" : "no password was entered");
  }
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
    const bool same = second && *second == *first;
    if (second) wipe(*second);
    if (!same) {
      wipe(*first);
      first = second ? toolFailure("the passwords do not match") : std::unexpected(second.error());
    }
  }
  ::close(tty);
  return first;
}

}  // namespace plyx::release
