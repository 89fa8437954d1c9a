#pragma once
// What the page's update commands keep in the calling web view's resource
// table between calls; the page holds only their ids.

#include <cstdint>
#include <utility>
#include <vector>

#include "app/resource_table.hpp"
#include "update/update_state.hpp"

namespace plyx::update {

// A release found by `check`. Never changed once stored: a download works on a copy.
struct FoundUpdate final : PageResource {
  explicit FoundUpdate(UpdateInfo found) : info(std::move(found)) {}
  const UpdateInfo info;
};

// The bytes of a package whose signature verified. Closing the id leaves the
// bytes to holders already using them (an installation in progress); they go
// with the last holder.
struct DownloadedPackage final : PageResource {
  explicit DownloadedPackage(std::vector<std::uint8_t> verified) : bytes(std::move(verified)) {}
  const std::vector<std::uint8_t> bytes;
};

}  // namespace plyx::update
