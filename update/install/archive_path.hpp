#pragma once
// Where an archive entry lands inside the extraction folder: its path with
// the first component dropped, as a list of plain names.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plyx::update {

// The components below the extraction folder ("." and empty ones skipped);
// an empty list is the extraction folder itself. Empty when the entry would
// lead outside: an absolute path or a parent-directory component anywhere.
std::optional<std::vector<std::string>> entryDestination(std::string_view archivePath);

}  // namespace plyx::update
