/*
 * Keeps native objects alive under drawn ids until they are closed singly or all together. One
 * mutex guards the map; both closing paths take the objects out under the lock and call close()
 * after releasing it, so a close step may use the table again.
 */
#include "app/resource_table.hpp"

#include <sodium.h>

#include <string>

namespace plyx {
namespace {

std::uint32_t systemRandomId() {
  std::uint32_t id = 0;
  randombytes_buf(&id, sizeof id);
  return id;
}

}  // namespace

PageResourceTable::PageResourceTable(IdSource ids) : ids_(ids ? ids : systemRandomId) {}

// Call with mutex_ held, so that the id is still free when add() inserts it; a taken id is drawn
// again.
ResourceId PageResourceTable::draw() {
  ResourceId id = ids_();
  while (entries_.contains(id)) id = ids_();
  return id;
}

ResourceId PageResourceTable::add(std::shared_ptr<PageResource> object) {
  // Reads the dynamic type before the pointer is moved below; the object must not be null.
  const std::type_index type(typeid(*object));
  std::lock_guard lock(mutex_);
  const ResourceId id = draw();
  entries_.emplace(id, Entry{type, std::move(object)});
  return id;
}

Result<void> PageResourceTable::close(ResourceId id) {
  std::shared_ptr<PageResource> object;
  {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(id);
    if (it == entries_.end()) return fail(invalidIdText(id));
    object = std::move(it->second.object);
    entries_.erase(it);
  }
  object->close();
  return {};
}

bool PageResourceTable::contains(ResourceId id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(id);
}

std::size_t PageResourceTable::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void PageResourceTable::clear() {
  std::map<ResourceId, Entry> taken;
  {
    std::lock_guard lock(mutex_);
    taken.swap(entries_);
  }
  for (auto& [id, entry] : taken) entry.object->close();
}

std::string PageResourceTable::invalidIdText(ResourceId id) {
  return "The resource id " + std::to_string(id) + " is invalid.";
}

}  // namespace plyx
