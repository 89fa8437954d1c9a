/*
 * Decides whether the web-content sandbox can run by trying the cheap conditions first: both tools
 * must be executable, and only then is bubblewrap started for real. The first condition that fails
 * supplies the text, which has no final full stop because web_view.cpp sets it inside its own
 * sentences.
 */
#include "app/platform/gtk/sandbox.hpp"

#include <glib.h>

namespace plyx::gtk {
namespace {

bool isExecutable(const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_EXECUTABLE); }

bool bubblewrapStarts(const std::string& bubblewrap) {
  const char* truth = isExecutable("/usr/bin/true") ? "/usr/bin/true" : "/bin/true";
  const gchar* argv[] = {bubblewrap.c_str(), "--ro-bind", "/", "/", "--unshare-all", "--die-with-parent",
                         "--new-session", truth, nullptr};
  gint status = 0;
  // Starting the process is not enough: bubblewrap reports refused namespaces through its exit
  // status, so that must be zero too.
  return g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                      GSpawnFlags(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, nullptr,
                      nullptr, &status, nullptr) &&
         g_spawn_check_wait_status(status, nullptr);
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
