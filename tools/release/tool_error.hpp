#pragma once
// The release tool's results: a value or the message the maker reads.

#include <expected>
#include <string>

namespace plyx::release {

template <typename T>
using ToolResult = std::expected<T, std::string>;

inline std::unexpected<std::string> toolFailure(std::string message) { return std::unexpected(std::move(message)); }

}  // namespace plyx::release
