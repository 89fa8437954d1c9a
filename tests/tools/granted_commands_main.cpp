// Prints the commands the shell's compiled access table grants, as JSON: one
// object per command key, in table order, with the permission that grants it,
// the callers its entries admit, and whether a family's command table answers
// it (the others are granted names that only the manifests know). The page
// API's tests compare it with the package's own description, so the two
// cannot drift apart.
#include <cstdio>
#include <iostream>
#include <set>

#include <nlohmann/json.hpp>

#include "bridge/access/access_authority.hpp"
#include "bridge/access/access_compiler.hpp"
#include "product/product_shell.hpp"

namespace {

using namespace plyx::bridge;

// The allow- permission of the manifest that owns this command key.
std::string grantingPermission(const ManifestList& manifests, const std::string& key) {
  for (const auto& manifest : manifests) {
    for (const auto& [id, permission] : manifest.permissions) {
      for (const auto& command : permission.allow) {
        if (commandKey(manifest.key, command) == key) return manifest.key + ":" + id;
      }
    }
  }
  return {};
}

nlohmann::json patterns(const std::vector<LabelPattern>& list) {
  auto texts = nlohmann::json::array();
  for (const auto& pattern : list) texts.push_back(pattern.text());
  return texts;
}

}  // namespace

int main() {
  const auto lists = plyx::productCommandLists();
  std::set<std::string> answered;
  for (const auto& list : lists)
    for (const auto& command : list.commands) answered.insert(commandKey(list.manifestKey, command.name));
  auto authority = AccessAuthority::createCompiled(lists);
  if (!authority) {
    std::cerr << "the access table does not compile: " << authority.error().message << '\n';
    return 1;
  }
  const auto& manifests = (*authority)->manifests();
  auto granted = nlohmann::json::array();
  for (const auto& [key, entries] : (*authority)->table()->allowed) {
    auto callers = nlohmann::json::array();
    for (const auto& entry : entries) {
      callers.push_back({{"local", !entry.context.remote}, {"windows", patterns(entry.windows)},
                         {"webviews", patterns(entry.webviews)}});
    }
    granted.push_back({{"command", key},
                       {"permission", grantingPermission(manifests, key)},
                       {"callers", callers},
                       {"answered", answered.contains(key)}});
  }
  std::cout << granted.dump(1) << '\n';
  return 0;
}
