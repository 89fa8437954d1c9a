/*
 * Starts a child process with its output and error streams on two pipes, reads both until they
 * end, then reaps the child and turns its exit status into the output text or a failure. The order
 * matters: the parent closes its own write ends right after spawning, because a pipe reports its
 * end only once every write end is closed.
 */
#include "tools/release/run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace plyx::release {
namespace {

// Closes whatever is still open on every return path; -1 marks an end that was not opened or is
// already closed. Copying one would close the same descriptors twice.
struct Pipe {
  int read = -1, write = -1;
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
};

}  // namespace

ToolResult<std::string> runProgram(const ProgramRun& run) {
  // An empty argv throws std::out_of_range here instead of giving a failure result.
  const std::string name = run.argv.at(0);
  Pipe out, err;
  int fds[2];
  // Close-on-exec keeps the original pipe ends out of the program; the copies made by dup2 below
  // do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return toolFailure("cannot run " + name + ": " + std::strerror(errno));
  out.read = fds[0], out.write = fds[1];
  if (::pipe2(fds, O_CLOEXEC) != 0) return toolFailure("cannot run " + name + ": " + std::strerror(errno));
  err.read = fds[0], err.write = fds[1];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  // Changes the folder in the child alone. It happens before the program is executed, so a
  // relative argv[0] with a slash is resolved from there.
  if (!run.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.workingFolder.c_str());
  std::vector<char*> args;
  // posix_spawnp wants mutable char pointers, so args points into this copy, which has to outlive
  // the call.
  std::vector<std::string> argv = run.argv;
  for (auto& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out.write), out.write = -1;
  ::close(err.write), err.write = -1;
  // posix_spawnp returns the error number itself, hence strerror(spawned) and not errno.
  if (spawned != 0) return toolFailure("cannot run " + name + ": " + std::strerror(spawned));

  // Both pipes drained together, so a program that fills one never blocks.
  std::string stdoutText, stderrText;
  std::array<pollfd, 2> polled{pollfd{out.read, POLLIN, 0}, pollfd{err.read, POLLIN, 0}};
  std::array<std::string*, 2> sinks{&stdoutText, &stderrText};
  int open = 2;
  while (open > 0) {
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t i = 0; i < polled.size(); ++i) {
      if (polled[i].fd < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buffer[65536];
      const ssize_t n = ::read(polled[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop. The
        // descriptor itself is closed by Pipe.
        polled[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // Death by a signal also counts as failure, since WIFEXITED is false then.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return stdoutText;
  constexpr std::size_t kShown = 2000;
  // Drops the front, keeping the last 2000 bytes, where the final error usually stands.
  if (stderrText.size() > kShown) stderrText.erase(0, stderrText.size() - kShown);
  while (!stderrText.empty() && stderrText.back() == '\n') stderrText.pop_back();
  return toolFailure(name + " failed" + (stderrText.empty() ? std::string() : ": " + stderrText));
}

}  // namespace plyx::release
