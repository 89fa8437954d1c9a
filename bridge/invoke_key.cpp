/*
 * Creates the key text from 16 random bytes and compares received text with it. generate() fills a
 * buffer, encodes it and wipes it, leaving the key only as text.
 */
#include "bridge/invoke_key.hpp"

#include <sodium/utils.h>
#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "bridge/z85.hpp"
#include "core/try.hpp"

namespace plyx::bridge {

Result<void> InvokeKey::systemRandom(std::span<std::uint8_t> buffer) {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    // getrandom may deliver fewer bytes than asked for, or be interrupted by a signal, so the loop
    // continues from what is already filled.
    const ssize_t got = getrandom(buffer.data() + filled, buffer.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("the system random source failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

Result<InvokeKey> InvokeKey::generate(RandomFill fill) {
  std::array<std::uint8_t, byteCount> bytes{};
  PLYX_TRY(fill(bytes));
  InvokeKey key = fromBytes(bytes);
  sodium_memzero(bytes.data(), bytes.size());
  return key;
}

InvokeKey InvokeKey::fromBytes(const std::array<std::uint8_t, byteCount>& bytes) {
  // 16 is a multiple of 4, so encoding cannot fail.
  return InvokeKey(*z85Encode(bytes));
}

bool InvokeKey::matches(std::string_view received) const {
  // sodium_memcmp reads the same length from both sides, so unequal lengths must be turned away
  // first.
  if (received.size() != text_.size()) return false;
  return sodium_memcmp(received.data(), text_.data(), text_.size()) == 0;
}

}  // namespace plyx::bridge
