#pragma once
// The shell's error value: fallible operations return std::expected<T, Error>,
// where the message is the system's own text (shown to the page or on stderr).

#include <expected>
#include <string>

namespace plyx {

struct Error {
  std::string message;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error{std::move(message)});
}

}  // namespace plyx
