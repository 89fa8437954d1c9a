#pragma once
// Who made a page call: the application's own content, or a remote page.

#include <string>

namespace plyx::bridge {

struct CallOrigin {
  enum class Kind { local, remote };

  Kind kind = Kind::local;
  std::string address;  // the page address; kept only for a remote caller

  static CallOrigin local() { return {Kind::local, {}}; }
  static CallOrigin remote(std::string address) { return {Kind::remote, std::move(address)}; }

  bool isLocal() const { return kind == Kind::local; }
  bool operator==(const CallOrigin&) const = default;
};

}  // namespace plyx::bridge
