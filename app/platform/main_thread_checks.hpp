#pragma once
// Debug builds check the platform's thread rule on every call: the backend is
// wrapped so that each call into it, each callback out of it and each
// destruction of a window or web view stops the program (with the name of the
// call) when it happens on a thread other than the one that made the backend,
// which is the thread its event loop runs on. EventLoop::post and
// EventLoop::stop stay free for every thread, as SchemeReply::send does.
// Release builds return the backend as it is.

#include <memory>

#include "app/platform/platform.hpp"

namespace plyx::platform {

std::unique_ptr<Platform> withMainThreadChecks(std::unique_ptr<Platform> backend);

// Whether withMainThreadChecks wraps (true in debug builds).
constexpr bool mainThreadChecksEnabled() {
#ifdef NDEBUG
  return false;
#else
  return true;
#endif
}

}  // namespace plyx::platform
