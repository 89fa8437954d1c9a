/*
 * Turns what the page passes to the update commands into checked C++ values, and results back into
 * JSON text. On the way in, pageCheckOptions() combines the header, time-out and proxy conversions
 * and leaves unset what the page did not give. On the way out, messages are built as ordered JSON
 * objects and written by one shared dump(), except the fixed finished message.
 */
#include "update/commands/command_options.hpp"

#include <limits>

#include <algorithm>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/try.hpp"
#include "update/http/url.hpp"

namespace plyx::update {
namespace {

using ordered = nlohmann::ordered_json;

bool isTokenChar(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds capitals onto small letters, so one range test covers both: 'A' (0x41)
  // becomes 0x61, while its neighbour '@' becomes 0x60 and stays outside.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool validHeaderName(std::string_view name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(c); });
}

// Control bytes would let a value end the header line and start another.
bool validHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    // Where char is signed, bytes from 0x80 up would be negative and refused as control bytes
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7f;
  });
}

// Invalid UTF-8 is replaced, since the default handler would throw on it.
std::string dump(const ordered& value) { return value.dump(-1, ' ', false, ordered::error_handler_t::replace); }

}  // namespace

UpdateResult<HeaderMap> headerMapFromPairs(const HeaderPairs& pairs, bool keepAll) {
  HeaderMap headers;
  for (const auto& [name, value] : pairs) {
    if (!validHeaderName(name)) return updateFailure(UpdateErrorKind::Header, "invalid HTTP header name");
    if (!validHeaderValue(value)) return updateFailure(UpdateErrorKind::Header, "failed to parse header value");
    if (keepAll)
      headers.append(name, value);
    else
      headers.set(name, value);
  }
  return headers;
}

bool differsFromRunning(const SemVer& running, const Release& release) {
  const SemVer& v = release.version;
  return v.major != running.major || v.minor != running.minor || v.patch != running.patch || v.pre != running.pre ||
         v.build != running.build;
}

std::optional<std::chrono::milliseconds> pageTimeout(std::uint64_t milliseconds) {
  // Past this bound the cast below would wrap: 2^63 would become a negative duration.
  if (milliseconds > static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max()))
    return std::nullopt;
  return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(milliseconds));
}

UpdateResult<UpdateCheckOptions> pageCheckOptions(const PageCheckArguments& arguments) {
  UpdateCheckOptions options;
  if (arguments.headers) {
    // An empty list still sets the option and so drops the component's own headers; only an absent
    // argument keeps them.
    options.headers = PLYX_TRY(headerMapFromPairs(*arguments.headers, false));
  }
  if (arguments.timeoutMs) options.timeout = pageTimeout(*arguments.timeoutMs);
  if (arguments.proxy) {
    auto url = parseUrl(*arguments.proxy);
    if (!url) return updateFailure(UpdateErrorKind::UrlSyntax, url.error());
    options.proxy = url->text;
  }
  if (arguments.target) options.target = *arguments.target;
  // Otherwise the rule stays empty and UpdateChecker::create() takes the component's.
  if (arguments.allowDowngrades.value_or(false)) options.versionRule = differsFromRunning;
  return options;
}

UpdateResult<std::string> updateMetadataJson(std::uint32_t rid, const UpdateInfo& info) {
  ordered date = nullptr;
  if (info.date) {
    auto text = formatRfc3339(*info.date);
    if (!text) return updateFailure(UpdateErrorKind::DateFormat, "Failed to format date");
    date = std::move(*text);
  }
  // Keys are written in the order they are added, so moving these lines changes what the page
  // receives.
  ordered metadata = ordered::object();
  metadata["rid"] = rid;
  metadata["currentVersion"] = info.current_version;
  metadata["version"] = info.version;
  metadata["date"] = std::move(date);
  metadata["body"] = info.body ? ordered(*info.body) : ordered(nullptr);
  // The manifest as received; the page sees it whole.
  metadata["rawJson"] = ordered(info.raw_json);
  return dump(metadata);
}

std::string downloadStartedJson(std::optional<std::uint64_t> contentLength) {
  ordered message = ordered::object();
  message["event"] = "Started";
  // A length of 2048 gives {"contentLength":2048}; an unknown one gives null, so the key is
  // present either way.
  message["data"] = ordered::object({{"contentLength", contentLength ? ordered(*contentLength) : ordered(nullptr)}});
  return dump(message);
}

std::string downloadProgressJson(std::size_t chunkLength) {
  ordered message = ordered::object();
  message["event"] = "Progress";
  message["data"] = ordered::object({{"chunkLength", chunkLength}});
  return dump(message);
}

std::string downloadFinishedJson() { return R"({"event":"Finished"})"; }

}  // namespace plyx::update
