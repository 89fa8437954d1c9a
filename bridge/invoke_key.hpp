#pragma once
// The page bridge's invoke key: a per-process secret written into the carrier
// script, proving that a call came from a document the shell injected its bridge into.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace plyx::bridge {

class InvokeKey {
 public:
  static constexpr std::size_t byteCount = 16;
  static constexpr std::size_t textLength = 20;  // Z85 of 16 bytes

  // Fills the buffer with random bytes; returns an error text when it cannot.
  using RandomFill = Result<void> (*)(std::span<std::uint8_t> buffer);

  // Draws 16 bytes from the system's cryptographic random source (getrandom).
  static Result<void> systemRandom(std::span<std::uint8_t> buffer);

  // A new key from the random source; fails when the source fails.
  static Result<InvokeKey> generate(RandomFill fill = &systemRandom);

  // A key made from given bytes (tests, and replaying a known key).
  static InvokeKey fromBytes(const std::array<std::uint8_t, byteCount>& bytes);

  // The 20-character Z85 text rendered into the carrier script.
  const std::string& text() const { return text_; }

  // Exact text comparison with the key a page sent, in time independent of
  // where the texts differ.
  bool matches(std::string_view received) const;

 private:
  explicit InvokeKey(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace plyx::bridge
