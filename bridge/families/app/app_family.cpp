/*
 * Answers the page's questions about the application, each from a small function that maps the
 * settings to one JSON value. A single template wraps these functions into handlers, and one table
 * serves both the lookup of a call and the list of commands with their default grants.
 */
#include "bridge/families/app/app_family.hpp"

#include "bridge/command_table.hpp"
#include "core/bundle_kind.hpp"

namespace plyx::bridge {
namespace {

// A command that answers one fact of the application.
template <nlohmann::json (*fact)(const AppSettings&)>
void answerFact(const CommandCall& call) {
  // The settings are read anew for each call, and the answer is given before the handler returns.
  call.resolver.resolve(fact(call.shell.settings()));
}

// These functions share one signature because each is a template argument of answerFact; those
// that need no settings leave the parameter unnamed.
nlohmann::json appName(const AppSettings& s) { return s.package.name; }
nlohmann::json appVersion(const AppSettings& s) { return s.version; }
nlohmann::json appIdentifier(const AppSettings& s) { return s.identifier; }
nlohmann::json shellVersion(const AppSettings&) { return shellPlatformVersion; }
nlohmann::json bundleType(const AppSettings&) { return bundleKindNames(currentBundleKind()).templateValue; }
nlohmann::json supportsMultipleWindows(const AppSettings&) { return true; }

constexpr Command<> appCommands[] = {
    {"name", answerFact<appName>, Grant::byDefault},
    {"version", answerFact<appVersion>, Grant::byDefault},
    {"identifier", answerFact<appIdentifier>, Grant::byDefault},
    {"shell_version", answerFact<shellVersion>, Grant::byDefault},
    {"bundle_type", answerFact<bundleType>, Grant::byDefault},
    {"supports_multiple_windows", answerFact<supportsMultipleWindows>, Grant::byDefault},
};

}  // namespace

// A name outside the table gives false, which the dispatcher turns into a "not found" rejection.
bool AppFamily::handle(const CommandCall& call) { return runCommand(appCommands, call); }

std::optional<CommandList> AppFamily::commandList() const { return CommandList{"core:app", listedCommands(appCommands)}; }

}  // namespace plyx::bridge
