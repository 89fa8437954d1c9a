/*
 * Drives a LoadGuard through scripted sequences of web view happenings and checks the action it
 * gives after each one: nothing, a reload, or the error page. A table of cases feeds apply, which
 * turns a step into the matching guard call. The guard carries state between calls, such as
 * whether a load is still being watched, whether a stall has used its reload, and which crashes
 * are recent, so the order of events within a case matters. The last two tests take the problem
 * and status a guard ends with to noticeFor, which words the error page.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/platform/load_guard.hpp"

namespace plyx::platform {
namespace {

using Action = LoadGuard::Action;
using namespace std::chrono_literals;

// One step a web view can report to the guard, with the action it must give.
enum class Step { ShellLoad, Retry, Commit, Fail, FailReplaced, Answer, Stall, Crash };
// The value has a default because just two steps read it: Answer takes it as a status, Crash as
// seconds.
struct Event {
  Step step;
  Action expected;
  int value = 0;  // the status of Answer, the seconds since start of Crash
};

// A case that shows no error page expects Unreachable, which is also what a guard reports before
// anything has gone wrong.
struct Case {
  const char* name;
  std::vector<Event> events;
  LoadProblem problem;  // after the last ShowError
};

// Guard calls that return nothing are reported as Action::None, so the table can hold one
// expectation for any step.
Action apply(LoadGuard& guard, const Event& event) {
  // Crash times are offsets from a fixed point handed to the guard, so the cases can span a minute
  // without waiting.
  const auto start = LoadGuard::Clock::time_point{};
  switch (event.step) {
    case Step::ShellLoad: guard.shellLoadBegins(); return Action::None;
    case Step::Retry: guard.shellLoadBegins(true); return Action::None;
    case Step::Commit: guard.committed(); return Action::None;
    case Step::Fail: return guard.failed(LoadProblem::Unreachable, false);
    // The second argument tells the guard that another load replaced this one, which is not a
    // failure worth showing.
    case Step::FailReplaced: return guard.failed(LoadProblem::Unreachable, true);
    case Step::Answer: return guard.answered(event.value);
    case Step::Stall: return guard.stalled();
    case Step::Crash: return guard.webProcessEnded(start + std::chrono::seconds(event.value));
  }
  return Action::None;
}

TEST(LoadGuard, DecidesWhatEachHappeningNeeds) {
  // Crashes at 0, 10, 20 and 29 seconds all count together, so the fourth shows the error page.
  // With the fourth at 30 instead, the one at 0 has dropped out and three remain, which still
  // reloads. For answers, 503 brings up the error page while 200, 404 and 600 do not, so a server
  // error means the 5xx range and not simply a large number.
  const std::vector<Case> cases = {
      {"a failing first load shows the error page",
       {{Step::ShellLoad, Action::None}, {Step::Fail, Action::ShowError}}, LoadProblem::Unreachable},
      {"a load replaced by another one shows nothing",
       {{Step::ShellLoad, Action::None}, {Step::FailReplaced, Action::None}, {Step::Commit, Action::None},
        {Step::Stall, Action::None}},
       LoadProblem::Unreachable},
      {"after the first commit the page's own failures are the page's",
       {{Step::ShellLoad, Action::None}, {Step::Commit, Action::None}, {Step::Fail, Action::None},
        {Step::Answer, Action::None, 503}},
       LoadProblem::Unreachable},
      {"5xx on the first load is replaced; 4xx and 2xx are shown",
       {{Step::ShellLoad, Action::None}, {Step::Answer, Action::None, 200}, {Step::Answer, Action::None, 404},
        {Step::Answer, Action::None, 600}, {Step::Answer, Action::ShowError, 503}},
       LoadProblem::ServerError},
      {"a stall reloads once, then shows the error page",
       {{Step::ShellLoad, Action::None}, {Step::Stall, Action::Reload}, {Step::Stall, Action::ShowError}},
       LoadProblem::NoResponse},
      {"a stall after a commit does nothing",
       {{Step::ShellLoad, Action::None}, {Step::Commit, Action::None}, {Step::Stall, Action::None}},
       LoadProblem::Unreachable},
      {"Retry after a stall gets its own reload",
       {{Step::ShellLoad, Action::None}, {Step::Stall, Action::Reload}, {Step::Stall, Action::ShowError},
        {Step::Retry, Action::None}, {Step::Stall, Action::Reload}, {Step::Stall, Action::ShowError}},
       LoadProblem::NoResponse},
      {"three crashes within the window reload, the fourth shows the error page",
       {{Step::ShellLoad, Action::None}, {Step::Commit, Action::None}, {Step::Crash, Action::Reload, 0},
        {Step::Commit, Action::None}, {Step::Crash, Action::Reload, 10}, {Step::Commit, Action::None},
        {Step::Crash, Action::Reload, 20}, {Step::Commit, Action::None}, {Step::Crash, Action::ShowError, 29}},
       LoadProblem::Crashing},
      {"crashes further apart than the window reload every time",
       {{Step::Crash, Action::Reload, 0}, {Step::Crash, Action::Reload, 10}, {Step::Crash, Action::Reload, 20},
        {Step::Crash, Action::Reload, 30}, {Step::Crash, Action::Reload, 45}, {Step::Crash, Action::Reload, 60}},
       LoadProblem::Unreachable},
      {"Retry forgets the crashes that led to the error page",
       {{Step::Crash, Action::Reload, 0}, {Step::Crash, Action::Reload, 1}, {Step::Crash, Action::Reload, 2},
        {Step::Crash, Action::ShowError, 3}, {Step::Retry, Action::None}, {Step::Crash, Action::Reload, 4}},
       LoadProblem::Crashing},
      {"the reload after a crash is watched like the first load",
       {{Step::ShellLoad, Action::None}, {Step::Commit, Action::None}, {Step::Crash, Action::Reload, 0},
        {Step::Answer, Action::ShowError, 502}},
       LoadProblem::ServerError},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // A new guard for each case keeps crashes and used reloads from leaking into the next one.
    LoadGuard guard;
    for (std::size_t i = 0; i < test.events.size(); ++i) {
      SCOPED_TRACE("event " + std::to_string(i));
      // EXPECT rather than ASSERT lets the remaining events run, and the two traces name the case
      // and the event that differed.
      EXPECT_EQ(apply(guard, test.events[i]), test.events[i].expected);
    }
    EXPECT_EQ(guard.problem(), test.problem);
  }
}

TEST(LoadGuard, ErrorPageRecordsTheServerStatus) {
  LoadGuard guard;
  guard.shellLoadBegins();
  ASSERT_EQ(guard.answered(503), Action::ShowError);
  EXPECT_EQ(guard.status(), 503);
  // Once the error page is due the guard stops watching, so the loading of that page is not judged
  // as the shell's own load.
  EXPECT_FALSE(guard.guarding());
  const auto notice = noticeFor(guard.problem(), guard.status(), "Plyx");
  EXPECT_EQ(notice.title, "Plyx is not available right now");
  EXPECT_EQ(notice.detail, "The server answered with error 503. Try again in a moment.");
}

TEST(LoadGuard, EveryProblemHasItsOwnNoticeNamingTheProduct) {
  const LoadProblem problems[] = {LoadProblem::Unreachable, LoadProblem::Insecure, LoadProblem::ServerError,
                                  LoadProblem::NoResponse, LoadProblem::Crashing};
  std::vector<std::string> titles;
  for (auto problem : problems) {
    // The same status goes in for every problem, so titles that differ must differ because of the
    // problem.
    const auto notice = noticeFor(problem, 500, "Plyx");
    EXPECT_EQ(notice.title.rfind("Plyx ", 0), 0u) << notice.title;
    EXPECT_FALSE(notice.detail.empty());
    // Comparing with the titles collected so far covers each pair once.
    for (const auto& seen : titles) EXPECT_NE(seen, notice.title);
    titles.push_back(notice.title);
  }
}

}  // namespace
}  // namespace plyx::platform
