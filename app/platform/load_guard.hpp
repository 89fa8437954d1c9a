#pragma once
// Keeps the loads the shell starts itself (the first load, its reloads after a
// crash or a stall, and Retry) from leaving the user with an empty window, and
// a page whose web process keeps crashing from reloading forever. Loads the
// page starts on its own are the page's business and are not watched.
//
// Pure decisions: the backend reports what the web view did and carries out
// the action it is given (reload, or show the shell's own error page).

#include <chrono>
#include <deque>
#include <string>

namespace plyx::platform {

enum class LoadProblem {
  Unreachable,  // no connection: no network, the name does not resolve, refused, timed out
  Insecure,     // the server's certificate is not trusted
  ServerError,  // the server answered 5xx
  NoResponse,   // nothing was shown within the limit, even after one reload
  Crashing,     // the page's web process ended again and again
};

// What the error page says: a title and one line of detail.
struct ErrorNotice {
  std::string title;
  std::string detail;
};

ErrorNotice noticeFor(LoadProblem problem, int status, const std::string& productName);

class LoadGuard {
 public:
  using Clock = std::chrono::steady_clock;
  // A normal start under load commits its first page within a few seconds
  // (bench/launch_loop.py); far beyond that, something is stuck.
  static constexpr std::chrono::seconds commitLimit{25};
  // Up to this many reloads after crashes within the window; the next crash shows the error page.
  static constexpr int crashReloads = 3;
  static constexpr std::chrono::seconds crashWindow{30};

  enum class Action { None, Reload, ShowError };

  // The shell starts a load of its own; `retry` when the user asked for it,
  // which also forgets earlier crashes.
  void shellLoadBegins(bool retry = false);
  // A page committed: whatever it turns out to be, the window is not empty.
  void committed();
  // The current main-frame load failed. `replaced` when another load took its
  // place (cancelled, or stopped by a policy decision): nothing to show.
  Action failed(LoadProblem problem, bool replaced);
  // The main frame's response arrived with this HTTP status.
  Action answered(int status);
  // The commit limit passed since the shell's load began.
  Action stalled();
  // The web process ended; `now` places it in the crash window.
  Action webProcessEnded(Clock::time_point now);

  bool guarding() const { return guarding_; }
  LoadProblem problem() const { return problem_; }
  int status() const { return status_; }

 private:
  Action showError(LoadProblem problem, int status = 0);

  bool guarding_ = false;
  bool reloadedAfterStall_ = false;
  LoadProblem problem_ = LoadProblem::Unreachable;
  int status_ = 0;
  std::deque<Clock::time_point> crashes_;
};

}  // namespace plyx::platform
