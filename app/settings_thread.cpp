/*
 * Runs a job on a new pthread and blocks until it has returned. The job moves to the heap because
 * a thread receives one void pointer; the new thread owns and frees it, and the caller frees it
 * only when no thread was created.
 */
#include "app/settings_thread.hpp"

#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace plyx {
namespace {

void* threadMain(void* arg) {
  std::unique_ptr<std::function<void()>> job(static_cast<std::function<void()>*>(arg));
  // The name is at most 15 bytes for the kernel; the full name stays our constant.
  char shortName[16] = {};
  // Copies min(32, 15) = 15 bytes, giving "generated shell"; the zeroed last byte ends the string.
  std::memcpy(shortName, settingsThreadName, std::min(std::strlen(settingsThreadName), sizeof shortName - 1));
  pthread_setname_np(pthread_self(), shortName);
  (*job)();
  return nullptr;
}

}  // namespace

Result<void> runOnSettingsThread(std::function<void()> job) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  const int stackResult = pthread_attr_setstacksize(&attributes, settingsThreadStackSize);
  auto* owned = new std::function<void()>(std::move(job));
  pthread_t thread;
  const int result = stackResult != 0 ? stackResult : pthread_create(&thread, &attributes, threadMain, owned);
  pthread_attr_destroy(&attributes);
  if (result != 0) {
    delete owned;
    return fail(std::string("unable to create thread with 8MiB stack: ") + std::strerror(result));
  }
  pthread_join(thread, nullptr);
  return {};
}

}  // namespace plyx
