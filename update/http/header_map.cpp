/*
 * Keeps request headers in a plain list that is searched front to back, so repeated names can
 * stand side by side.
 */
#include "update/http/header_map.hpp"

#include <algorithm>
#include <cctype>

namespace plyx::update {
namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           // std::tolower is undefined for most negative values, which a plain char may hold,
           // hence the casts.
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

void HeaderMap::set(std::string name, std::string value) {
  // A replaced header moves to the end instead of keeping its place.
  std::erase_if(entries_, [&](const auto& entry) { return sameName(entry.first, name); });
  entries_.emplace_back(std::move(name), std::move(value));
}

void HeaderMap::append(std::string name, std::string value) { entries_.emplace_back(std::move(name), std::move(value)); }

bool HeaderMap::contains(std::string_view name) const {
  return std::any_of(entries_.begin(), entries_.end(), [&](const auto& entry) { return sameName(entry.first, name); });
}

}  // namespace plyx::update
