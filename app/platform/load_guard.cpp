/*
 * Decides what to do when a load started by the shell goes wrong. shellLoadBegins turns the watch
 * on, and a commit or an error page turns it off; in between, failures, 5xx answers and stalls
 * lead to an action. Crashes are counted separately, whether or not a load is being watched.
 */
#include "app/platform/load_guard.hpp"

namespace plyx::platform {

ErrorNotice noticeFor(LoadProblem problem, int status, const std::string& productName) {
  switch (problem) {
    case LoadProblem::Unreachable:
      return {productName + " cannot reach its server",
              "Check your network connection. " + productName + " tries again when the network comes back."};
    case LoadProblem::Insecure:
      return {productName + " cannot connect securely",
              "The server's identity could not be verified, so nothing was loaded from it."};
    case LoadProblem::ServerError:
      return {productName + " is not available right now",
              "The server answered with error " + std::to_string(status) + ". Try again in a moment."};
    case LoadProblem::NoResponse:
      return {productName + " is not responding", "The server did not send the page. Try again in a moment."};
    case LoadProblem::Crashing:
      return {productName + " stopped working", "The page closed unexpectedly several times in a row."};
  }
  return {productName, ""};
}

void LoadGuard::shellLoadBegins(bool retry) {
  guarding_ = true;
  reloadedAfterStall_ = false;
  if (retry) crashes_.clear();
}

void LoadGuard::committed() { guarding_ = false; }

LoadGuard::Action LoadGuard::failed(LoadProblem problem, bool replaced) {
  // A replaced load leaves the watch on, so the load that took its place is still covered.
  if (!guarding_ || replaced) return Action::None;
  return showError(problem);
}

LoadGuard::Action LoadGuard::answered(int status) {
  if (!guarding_ || status < 500 || status > 599) return Action::None;
  return showError(LoadProblem::ServerError, status);
}

LoadGuard::Action LoadGuard::stalled() {
  if (!guarding_) return Action::None;
  if (!reloadedAfterStall_) {
    // The watch stays on for this reload. Calling shellLoadBegins for it would reset the flag, and
    // a second stall would reload again instead of showing the error.
    reloadedAfterStall_ = true;
    return Action::Reload;
  }
  return showError(LoadProblem::NoResponse);
}

LoadGuard::Action LoadGuard::webProcessEnded(Clock::time_point now) {
  while (!crashes_.empty() && now - crashes_.front() >= crashWindow) crashes_.pop_front();
  // Crashes at 0, 5 and 10 seconds each reload and one at 15 shows the error. If the fourth came
  // at 31 instead, the first would have expired and the page would reload.
  if (static_cast<int>(crashes_.size()) >= crashReloads) return showError(LoadProblem::Crashing);
  crashes_.push_back(now);
  shellLoadBegins();
  return Action::Reload;
}

LoadGuard::Action LoadGuard::showError(LoadProblem problem, int status) {
  // Later reports about the failed load then give None and cannot replace the error being shown.
  guarding_ = false;
  problem_ = problem;
  status_ = status;
  return Action::ShowError;
}

}  // namespace plyx::platform
