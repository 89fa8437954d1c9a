#include "update/install/archive_library.hpp"

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

#include "core/try.hpp"

namespace plyx::update {
namespace {

std::unexpected<UpdateError> loadFailure() {
  const char* why = ::dlerror();
  return ioFailure(std::string("The archive library could not be loaded: ") + (why ? why : archiveLibraryName));
}

UpdateResult<ArchiveLibrary> load() {
  // Local: its symbols and its dependencies' stay out of the global scope that
  // every later lookup walks. Never closed: the table points into it.
  void* handle = ::dlopen(archiveLibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return loadFailure();
  ArchiveLibrary library{};
  bool complete = true;
#define PLYX_ARCHIVE_BIND(name)                                                    \
  if (complete) {                                                                 \
    library.name = reinterpret_cast<decltype(&::name)>(::dlsym(handle, #name)); \
    complete = library.name != nullptr;                                           \
  }
  PLYX_ARCHIVE_FUNCTIONS(PLYX_ARCHIVE_BIND)
#undef PLYX_ARCHIVE_BIND
  if (!complete) {
    auto failure = loadFailure();
    ::dlclose(handle);
    return failure;
  }
  return library;
}

}  // namespace

UpdateResult<const ArchiveLibrary*> archiveLibrary() {
  static std::mutex mutex;
  static std::optional<ArchiveLibrary> loaded;
  std::lock_guard lock(mutex);
  if (!loaded) loaded = PLYX_TRY(load());
  return &*loaded;
}

}  // namespace plyx::update
