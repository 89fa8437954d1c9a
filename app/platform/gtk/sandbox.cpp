#include "app/platform/gtk/sandbox.hpp"

#include <fcntl.h>
#include <glib.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace plyx::gtk {
namespace {

bool isExecutable(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE); }

// Spawned, not forked: the probe runs while the toolkit starts, and a fork of
// the shell (by then ~180 libraries mapped) copies its page tables and makes
// the main thread fault once on every page it writes afterwards. The child
// gets what it would from g_spawn_sync: /dev/null for its standard streams and
// no other descriptor.
bool bubblewrapStarts(const std::string& bubblewrap) {
  const char* truth = isExecutable("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
  const char* argv[] = {bubblewrap.c_str(), "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                        "--new-session", truth, nullptr};
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  const bool prepared = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
                        posix_spawn_file_actions_adddup2(&actions, 1, 2) == 0 &&
                        posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
  pid_t child = -1;
  const bool started =
      prepared && posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  if (!started) return false;
  int status = 0;
  while (::waitpid(child, &status, 0) < 0)
    if (errno != EINTR) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

SandboxCheck checkSandbox(const SandboxTools& tools) {
  if (!isExecutable(tools.bubblewrap)) return {false, tools.bubblewrap + " (bubblewrap) is not installed"};
  if (!isExecutable(tools.dbusProxy)) return {false, tools.dbusProxy + " (xdg-dbus-proxy) is not installed"};
  if (!bubblewrapStarts(tools.bubblewrap))
    return {false, "bubblewrap cannot make its namespaces here (unprivileged user namespaces are restricted)"};
  return {true, {}};
}

}  // namespace plyx::gtk
