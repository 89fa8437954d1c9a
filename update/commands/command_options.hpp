#pragma once
// The pure parts of the page's update commands: request headers given as
// [name, value] pairs, the options of a page-started check, and the JSON the
// page receives (the found release and the download's progress messages).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "update/update_state.hpp"

namespace plyx::update {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;

// A header name must be an HTTP token; a value may hold any byte but 0-8,
// 10-31 and 127 (tab is allowed). A check keeps the last value of a name
// given twice (`keepAll` false); a download sends them all.
UpdateResult<HeaderMap> headerMapFromPairs(const HeaderPairs& pairs, bool keepAll);

// The arguments of a page-started check, as read from the call.
struct PageCheckArguments {
  std::optional<HeaderPairs> headers;
  std::optional<std::uint64_t> timeoutMs;
  std::optional<std::string> proxy;
  std::optional<std::string> target;
  std::optional<bool> allowDowngrades;
};

// The release is an update when its version differs from the running one in
// any part, the build part included: a lower version counts.
bool differsFromRunning(const SemVer& running, const Release& release);

// Options as the start-up task's, with what the page set. Fails with the
// header kind or, for a proxy that is not a URL, the URL-syntax kind.
// The page's time-out in milliseconds as a duration; 2^63 ms or more (past
// what a duration holds) means no limit.
std::optional<std::chrono::milliseconds> pageTimeout(std::uint64_t milliseconds);

UpdateResult<UpdateCheckOptions> pageCheckOptions(const PageCheckArguments& arguments);

// The found release for the page, keys in the order rid, currentVersion,
// version, date, body, rawJson (date and body null when absent). Fails with
// "Failed to format date" when the date has no RFC 3339 form.
UpdateResult<std::string> updateMetadataJson(std::uint32_t rid, const UpdateInfo& info);

// One message of the download's channel.
std::string downloadStartedJson(std::optional<std::uint64_t> contentLength);
std::string downloadProgressJson(std::size_t chunkLength);
std::string downloadFinishedJson();

}  // namespace plyx::update
