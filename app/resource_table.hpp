#pragma once
// Native objects kept for the page between calls, handed to it as random
// 32-bit ids. One table per web view, one per window, one for the application.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>
#include <vector>

#include "core/error.hpp"

namespace plyx {

// An object that may live in a resource table. close() releases what it holds;
// holders that got the object earlier keep a valid (closed) object.
class PageResource {
 public:
  virtual ~PageResource() = default;
  virtual void close() {}
};

using ResourceId = std::uint32_t;

class PageResourceTable {
 public:
  // Draws ids from the system's random source; a test may inject another.
  using IdSource = std::uint32_t (*)();
  explicit PageResourceTable(IdSource ids = nullptr);

  // Stores the object under its dynamic type: get<T> finds it only as that type.
  ResourceId add(std::shared_ptr<PageResource> object);

  template <class T>
  Result<std::shared_ptr<T>> get(ResourceId id) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end() || it->second.type != std::type_index(typeid(T))) return fail(invalidIdText(id));
    return std::static_pointer_cast<T>(it->second.object);
  }

  // Removes the entry, then runs its close step outside the lock.
  Result<void> close(ResourceId id);
  bool contains(ResourceId id) const;
  std::size_t size() const;
  // Empties the table, closing every object (the table's owner ends).
  void clear();

  static std::string invalidIdText(ResourceId id);

 private:
  struct Entry {
    std::type_index type;
    std::shared_ptr<PageResource> object;
  };
  ResourceId draw();

  IdSource ids_;
  mutable std::mutex mutex_;
  std::map<ResourceId, Entry> entries_;
};

}  // namespace plyx
