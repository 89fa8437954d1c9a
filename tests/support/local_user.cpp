/*
 * Creates throwaway system accounts and runs code under their identity in a forked child. Each
 * LocalUser owns its account: make() adds it, moves pass it on and the destructor deletes it,
 * which takes root throughout.
 */
#include "tests/support/local_user.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <utility>

#include "tests/support/scratch_folder.hpp"

namespace plyx::test {

std::expected<LocalUser, std::string> LocalUser::make(std::string_view role) {
  if (::geteuid() != 0) return std::unexpected("needs root to make local users (CI runs as root)");
  // Process id and counter keep names distinct between and within test programs: role "installer"
  // in process 1234 first gives "plyxt-installe-1234-0".
  static std::atomic<int> counter = 0;
  const std::string name = "plyxt-" + std::string(role.substr(0, 8)) + "-" + std::to_string(::getpid()) + "-" +
                           std::to_string(counter++);
  const auto made = runCommand({"/usr/sbin/useradd", "--system", "--no-create-home", "--user-group", "--shell",
                                "/usr/sbin/nologin", name});
  if (made.status != 0) return std::unexpected("useradd " + name + " failed: " + made.output);
  const passwd* entry = ::getpwnam(name.c_str());
  if (!entry) {
    runCommand({"/usr/sbin/userdel", name});
    return std::unexpected("useradd made no entry for " + name);
  }
  return LocalUser(name, entry->pw_uid, entry->pw_gid);
}

// Emptying the source's name keeps its destructor from deleting the account that now belongs here.
LocalUser::LocalUser(LocalUser&& other) noexcept
    : name_(std::exchange(other.name_, {})), uid_(other.uid_), gid_(other.gid_) {}

LocalUser::~LocalUser() {
  if (!name_.empty()) runCommand({"/usr/sbin/userdel", name_});
}

int LocalUser::run(const std::function<int()>& body) const {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The user id must change last, since without root the process could no longer drop its
    // groups. Status 250 reports a failed switch.
    if (::setgroups(0, nullptr) != 0 || ::setgid(gid_) != 0 || ::setuid(uid_) != 0) ::_exit(250);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
  }
  // Only the low 8 bits of body's result survive, so 256 arrives as 0; -1 means no child or death
  // by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace plyx::test
