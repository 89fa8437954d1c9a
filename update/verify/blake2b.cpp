#include "update/verify/blake2b.hpp"

#include <openssl/evp.h>
#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace plyx::update {

struct Blake2b512::State {
  EVP_MD_CTX* libcrypto = nullptr;  // null: libsodium's state below
  bool failed = false;
  crypto_generichash_blake2b_state libsodium;

  ~State() { EVP_MD_CTX_free(libcrypto); }
};

Blake2b512::Blake2b512(Engine preferred) : state_(std::make_unique<State>()) {
  if (preferred == Engine::Libcrypto) {
    EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2B-512", nullptr);
    EVP_MD_CTX* context = md ? EVP_MD_CTX_new() : nullptr;
    if (context && EVP_DigestInit_ex(context, md, nullptr) == 1) {
      state_->libcrypto = context;
    } else {
      EVP_MD_CTX_free(context);
    }
    EVP_MD_free(md);  // the context holds its own reference
  }
  if (!state_->libcrypto)
    state_->failed = crypto_generichash_blake2b_init(&state_->libsodium, nullptr, 0, Digest{}.size()) != 0;
}

Blake2b512::Blake2b512(Blake2b512&&) noexcept = default;
Blake2b512& Blake2b512::operator=(Blake2b512&&) noexcept = default;
Blake2b512::~Blake2b512() = default;

Blake2b512::Engine Blake2b512::fastest() {
  static std::once_flag once;
  static Engine chosen = Engine::Libcrypto;
  std::call_once(once, [] {
    if (sodium_init() < 0) return;
    const std::vector<std::uint8_t> sample(256 * 1024, 0x5a);
    // The best of three runs each, so one preempted run decides nothing.
    auto bestTime = [&](Engine engine) {
      auto best = std::chrono::steady_clock::duration::max();
      for (int run = 0; run < 3; ++run) {
        const auto start = std::chrono::steady_clock::now();
        Blake2b512 hash(engine);
        if (hash.engine() != engine) return best;  // not offered
        hash.update(sample);
        (void)hash.finish();
        best = std::min(best, std::chrono::steady_clock::now() - start);
      }
      return best;
    };
    if (bestTime(Engine::Libsodium) < bestTime(Engine::Libcrypto)) chosen = Engine::Libsodium;
  });
  return chosen;
}

Blake2b512::Engine Blake2b512::engine() const { return state_->libcrypto ? Engine::Libcrypto : Engine::Libsodium; }

void Blake2b512::update(std::span<const std::uint8_t> bytes) {
  if (state_->failed || bytes.empty()) return;
  const bool done = state_->libcrypto
                        ? EVP_DigestUpdate(state_->libcrypto, bytes.data(), bytes.size()) == 1
                        : crypto_generichash_blake2b_update(&state_->libsodium, bytes.data(), bytes.size()) == 0;
  if (!done) state_->failed = true;
}

std::optional<Blake2b512::Digest> Blake2b512::finish() {
  Digest digest{};
  if (state_->failed) return std::nullopt;
  state_->failed = true;  // a second finish has nothing to give
  if (state_->libcrypto) {
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(state_->libcrypto, digest.data(), &size) != 1 || size != digest.size()) return std::nullopt;
  } else if (crypto_generichash_blake2b_final(&state_->libsodium, digest.data(), digest.size()) != 0) {
    return std::nullopt;
  }
  return digest;
}

}  // namespace plyx::update
