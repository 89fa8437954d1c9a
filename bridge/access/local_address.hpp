#pragma once
// Tells the application's own content from remote pages by the page address.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/call_origin.hpp"

namespace plyx::bridge {

class LocalAddressClassifier {
 public:
  // Answers whether a family registered this custom URL scheme; the
  // registry takes its own lock inside.
  using SchemeRegistered = std::function<bool(std::string_view scheme)>;

  // `frontEnd` is the location of the front end (the shell passes the
  // application root of its settings); when it is not a URL, shell://localhost stands in.
  explicit LocalAddressClassifier(std::string_view frontEnd, SchemeRegistered schemeRegistered = {});

  // True when the address is the application's own content, by the first rule that holds:
  // 1. scheme `shell` with the domain of shell://localhost;
  // 2. same scheme, host and port as the front end (a default port counts as
  //    absent; path, query, fragment and user information are not compared);
  // 3. a custom scheme a family registered.
  bool isLocalAddress(std::string_view address) const;

  // Local, or remote carrying the address.
  CallOrigin classify(std::string_view address) const;

  // Scheme, host and port of a URL, as compared by rule 2.
  struct Origin {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::string> port;  // absent when not written or the scheme's default
    bool operator==(const Origin&) const = default;
  };
  static std::optional<Origin> originOf(std::string_view address);

 private:
  std::optional<Origin> base_;
  SchemeRegistered schemeRegistered_;
};

}  // namespace plyx::bridge
