/*
 * Searches an executable's raw bytes for two embedded texts: a record of build facts, which is
 * only read, and a bundle-kind marker, which can be read or patched. The searches know nothing of
 * the executable's file format, so they count matches and refuse ambiguous results. Patching keeps
 * the length, so nothing else in the file moves.
 */
#include "tools/release/build_facts.hpp"

#include <map>
#include <vector>

namespace plyx::release {
namespace {

constexpr std::string_view kFactsPrefix = "plyx-build-facts:";
constexpr std::string_view kKindPrefix = "__SHELL_BUNDLE_TYPE_VAR_";

// Every position of `needle` in `haystack`.
std::vector<std::size_t> occurrences(std::string_view haystack, std::string_view needle) {
  std::vector<std::size_t> found;
  // Moves on by one byte after each hit, so overlapping matches are found as well.
  for (auto at = haystack.find(needle); at != std::string_view::npos; at = haystack.find(needle, at + 1))
    found.push_back(at);
  return found;
}

}  // namespace

ToolResult<BuildFacts> readBuildFacts(std::string_view executable) {
  const auto found = occurrences(executable, kFactsPrefix);
  if (found.empty()) return toolFailure("not a plyx-desktop executable (it carries no build facts)");
  if (found.size() > 1) return toolFailure("the executable carries more than one build-facts record");
  const auto start = found.front() + kFactsPrefix.size();
  // The record runs from the prefix to the first NUL, as in
  // "version=1.2;extra-ca=no;key-id=...;placeholder-key=no".
  const auto end = executable.find('\0', start);
  if (end == std::string_view::npos) return toolFailure("the executable's build facts are cut off");
  std::map<std::string, std::string, std::less<>> fields;
  std::string_view rest = executable.substr(start, end - start);
  while (!rest.empty()) {
    const auto semicolon = rest.find(';');
    const std::string_view field = rest.substr(0, semicolon);
    const auto equals = field.find('=');
    if (equals == std::string_view::npos) return toolFailure("the executable's build facts are malformed");
    // Splits at the first "=", so a value may itself contain one. If a name is repeated, emplace
    // keeps its first value.
    fields.emplace(std::string(field.substr(0, equals)), std::string(field.substr(equals + 1)));
    // Without a further semicolon this was the last field, and the empty rest ends the loop. A
    // semicolon at the very end is accepted too.
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
  }
  // Has to come before the return below, which dereferences each find without checking it.
  for (const auto* name : {"version", "extra-ca", "key-id", "placeholder-key"})
    if (!fields.contains(name)) return toolFailure("the executable's build facts are incomplete (no " + std::string(name) + ")");
  return BuildFacts{fields.find("version")->second, fields.find("extra-ca")->second == "yes",
                    fields.find("key-id")->second, fields.find("placeholder-key")->second == "yes"};
}

ToolResult<std::string> withBundleKind(std::string executable, std::string_view suffix) {
  if (suffix.size() != 3) return toolFailure("a bundle kind is three characters");
  const std::string unpatched = std::string(kKindPrefix) + "UNK";
  const auto found = occurrences(executable, unpatched);
  // A marker that was already patched no longer contains "UNK", so it gives no match and a second
  // patch is refused.
  if (found.size() != 1) return toolFailure("the executable's bundle-kind marker is missing or already set");
  // Overwrites just the three characters after the prefix. Use upper-case letters for them, since
  // bundleKindSuffix recognises no others.
  executable.replace(found.front() + kKindPrefix.size(), 3, suffix);
  return executable;
}

ToolResult<std::string> bundleKindSuffix(std::string_view executable) {
  std::string suffix;
  for (const auto at : occurrences(executable, kKindPrefix)) {
    // Takes the three letters and the byte after them. Near the end of the file substr returns
    // fewer than four, which the size check below rejects.
    const auto candidate = executable.substr(at + kKindPrefix.size(), 4);
    // The marker is a 27-byte text followed by its NUL.
    const auto isUpper = [](char c) { return c >= 'A' && c <= 'Z'; };
    // The bare prefix may also occur elsewhere in the bytes, so a hit counts only with three
    // capitals and a NUL behind it: "DEB" plus NUL is a marker, "DEBX" is not.
    if (candidate.size() == 4 && candidate[3] == '\0' && isUpper(candidate[0]) && isUpper(candidate[1]) &&
        isUpper(candidate[2])) {
      if (!suffix.empty()) return toolFailure("the executable carries more than one bundle-kind marker");
      suffix = std::string(candidate.substr(0, 3));
    }
  }
  if (suffix.empty()) return toolFailure("the executable carries no bundle-kind marker");
  return suffix;
}

}  // namespace plyx::release
