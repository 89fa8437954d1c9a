#pragma once
// Real local accounts for the tests of what another user on the same machine
// can do: made with useradd for one test, removed with userdel after. Only
// root can make them; elsewhere make() says why not.

#include <sys/types.h>

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace plyx::test {

class LocalUser {
 public:
  // `role` names the account's part in the test ("victim", "attacker").
  static std::expected<LocalUser, std::string> make(std::string_view role);
  LocalUser(LocalUser&& other) noexcept;
  LocalUser& operator=(LocalUser&&) = delete;
  ~LocalUser();

  const std::string& name() const { return name_; }
  uid_t uid() const { return uid_; }
  gid_t gid() const { return gid_; }

  // Runs `body` in a child process with this user's ids (and none of root's
  // groups); returns its result, or -1 when the child could not run it.
  int run(const std::function<int()>& body) const;

 private:
  LocalUser(std::string name, uid_t uid, gid_t gid) : name_(std::move(name)), uid_(uid), gid_(gid) {}
  std::string name_;
  uid_t uid_ = 0;
  gid_t gid_ = 0;
};

}  // namespace plyx::test
