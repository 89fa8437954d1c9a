#include "bridge/families/app/app_family.hpp"

#include <map>

#include "core/bundle_kind.hpp"

namespace plyx::bridge {
namespace {

using Fact = nlohmann::json (*)(const AppSettings&);

const std::map<std::string, Fact, std::less<>> facts{
    {"name", [](const AppSettings& s) -> nlohmann::json { return s.package.name; }},
    {"version", [](const AppSettings& s) -> nlohmann::json { return s.version; }},
    {"identifier", [](const AppSettings& s) -> nlohmann::json { return s.identifier; }},
    {"shell_version", [](const AppSettings&) -> nlohmann::json { return shellPlatformVersion; }},
    {"bundle_type",
     [](const AppSettings&) -> nlohmann::json {
       return bundleKindNames(currentBundleKind()).templateValue;
     }},
    {"supports_multiple_windows", [](const AppSettings&) -> nlohmann::json { return true; }},
};

}  // namespace

bool AppFamily::handle(const CommandCall& call) {
  const auto fact = facts.find(call.command);
  if (fact == facts.end()) return false;
  call.resolver.resolve(fact->second(call.shell.settings()));
  return true;
}

}  // namespace plyx::bridge
