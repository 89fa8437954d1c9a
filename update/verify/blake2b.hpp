#pragma once
// BLAKE2b-512, the prehash of minisign signatures, taken as the bytes stream in.
//
// Two implementations compute it: libcrypto's, plain 64-bit code, and
// libsodium's vector code. Which is faster depends on the processor (AMD EPYC:
// libsodium's 0.75 against libcrypto's 1.45 GiB/s; vector code is expected to
// lead elsewhere), and the hash is what a large download waits on, so the
// faster one is measured once per process. libcrypto's needs BLAKE2b offered
// (a FIPS-only configuration does not); libsodium's is the fallback.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace plyx::update {

class Blake2b512 {
 public:
  enum class Engine { Libcrypto, Libsodium };
  using Digest = std::array<std::uint8_t, 64>;

  // libsodium must be initialised (sodium_init) before.
  explicit Blake2b512(Engine preferred = Engine::Libcrypto);

  // The engine that hashed a sample faster here, measured on the first call
  // (about a millisecond); the same for the rest of the process.
  static Engine fastest();
  Blake2b512(Blake2b512&&) noexcept;
  Blake2b512& operator=(Blake2b512&&) noexcept;
  ~Blake2b512();

  Engine engine() const;
  void update(std::span<const std::uint8_t> bytes);
  // Empty when the implementation failed on the way: nothing may verify then.
  std::optional<Digest> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace plyx::update
