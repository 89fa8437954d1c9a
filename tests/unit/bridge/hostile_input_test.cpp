// What a hostile page can send: JSON nested without end, request bodies the
// shell must not read before the request showed it belongs, long wrong keys.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "bridge/call.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;

// Checks how deep JSON may nest and at what point a request's body may be read. The nesting test
// builds texts just at and just past the bound and requires the parsing and the checking function
// to agree on each. The request tests send calls through a headless shell, with a body that counts
// its reads, and capture the error stream, because a call with a wrong key gets no reply and
// leaves a line there instead.
std::string nested(std::size_t depth, char open = '[', char close = ']', std::string inner = "") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

// Each level opens with five characters, so the brace of level 513 stands at byte 512 * 5 + 1 =
// 2561, the position the expected message names.
std::string objects(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{\"a\":";
  return text + "1" + std::string(depth, '}');
}

TEST(JsonText, NestingIsBounded) {
  const std::string tooDeep =
      "[json.exception.parse_error.101] parse error at byte 513: syntax error - arrays and objects nested deeper "
      "than 512 levels";
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> failure;
  };
  // The bound is inclusive: 512 levels pass and the 513th bracket fails. The text of 100000
  // brackets fails at the same byte 513, so nothing behind it matters. In the backslash row the
  // string ends at its second quote, and the outer array plus 512 more make 513 levels; the error
  // then lies at byte 518, so the expected text is cut off before the position. In the last row
  // 801 arrays open in all but only 401 at once.
  const Case cases[] = {
      {"arrays at the bound", nested(512), std::nullopt},
      {"arrays past the bound", nested(513), tooDeep},
      {"far past it", nested(100000), tooDeep},
      {"objects past the bound", objects(513),
       "[json.exception.parse_error.101] parse error at byte 2561: syntax error - arrays and objects nested deeper "
       "than 512 levels"},
      {"objects at the bound", objects(512), std::nullopt},
      {"brackets in strings do not count", "[\"" + std::string(1000, '[') + "\"]", std::nullopt},
      {"nor after an escaped quote", "[\"\\\"" + std::string(1000, '{') + "\"]", std::nullopt},
      {"an escaped backslash ends nothing early", "[\"\\\\\"," + nested(512) + "]", tooDeep.substr(0, 50)},
      {"closing brackets give depth back", "[" + nested(400) + "," + nested(400) + "]", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = parseJsonText(c.text);
    const auto checked = checkJsonText(c.text);
    if (!c.failure) {
      EXPECT_TRUE(parsed) << c.name << ": " << parsed.error().message;
      EXPECT_TRUE(checked) << c.name;
      continue;
    }
    ASSERT_FALSE(parsed) << c.name;
    ASSERT_FALSE(checked) << c.name;
    // Only the beginning is compared, which leaves room for expected texts that stop before the
    // byte position.
    EXPECT_TRUE(parsed.error().message.starts_with(*c.failure)) << c.name << ": " << parsed.error().message;
    EXPECT_EQ(checked.error().message, parsed.error().message) << c.name;
  }
}

// A request whose body records whether anyone read it.
struct WatchedRequest {
  platform::SchemeRequest request;
  // Shared, because the request and its reader are moved into the shell while the test keeps its
  // own handle on the count; atomic, so the count holds whichever thread reads the body.
  std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
};

WatchedRequest watched(std::string path, std::string body = "{\"v\":1}") {
  WatchedRequest watched{test::pagePost(std::move(path), "")};
  // The text is captured by value, as the reader is called after this function has returned.
  watched.request.readBody = [reads = watched.reads, body]() -> Result<std::vector<std::uint8_t>> {
    ++*reads;
    return std::vector<std::uint8_t>(body.begin(), body.end());
  };
  return watched;
}

void setHeader(platform::SchemeRequest& request, const std::string& name, const std::string& value) {
  // Removes the header the request was built with, so the new value replaces it instead of
  // standing beside it. Names are compared exactly, including case.
  std::erase_if(request.headers, [&](const auto& header) { return header.first == name; });
  request.headers.emplace_back(name, value);
}

// The body is read only for a call with the right key that its caller may make.
TEST(SchemeRequests, BodiesAreReadOnlyForAdmittedCalls) {
  test::TestShell shell;
  struct Case {
    const char* name;
    std::string path;
    // Changes to a request that is otherwise in order; an empty value removes the header instead
    // of setting it.
    std::vector<std::pair<std::string, std::string>> headers;
    bool answered;
    std::string body;  // the reply's body when answered
    int reads;
  };
  const Case cases[] = {
      {"granted", "plugin%3Aecho%7Cecho", {}, true, "{\"v\":1}", 1},
      {"no key", "plugin%3Aecho%7Cecho", {{"Shell-Invoke-Key", ""}}, true, "", 0},
      {"wrong key", "plugin%3Aecho%7Cecho", {{"Shell-Invoke-Key", "not-the-key"}}, false, "", 0},
      {"not granted", "plugin%3Awebview%7Cprint", {}, true,
       "\"Command plugin:webview|print not allowed by ACL\"", 0},
      {"another origin", "plugin%3Aecho%7Cecho", {{"Origin", "https://elsewhere.test"}}, true,
       "\"Command plugin:echo|echo not allowed by ACL\"", 0},
      {"bad callback header", "plugin%3Aecho%7Cecho", {{"Shell-Callback", "x"}}, true,
       "Shell callback header value must be a numeric string", 0},
  };
  for (const auto& c : cases) {
    auto call = watched(c.path);
    for (const auto& [name, value] : c.headers) {
      if (value.empty()) std::erase_if(call.request.headers, [&](const auto& h) { return h.first == name; });
      else setHeader(call.request, name, value);
    }
    ::testing::internal::CaptureStderr();
    // Silence can only be shown by waiting it out, so the rows without a reply get a short limit,
    // while the others may take up to five seconds.
    const auto reply = shell.send(std::move(call.request), std::chrono::milliseconds(c.answered ? 5000 : 300));
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(call.reads->load(), c.reads) << c.name;
    EXPECT_EQ(reply.has_value(), c.answered) << c.name;
    if (reply && !c.body.empty()) EXPECT_EQ(test::bodyText(*reply), c.body) << c.name;
    // Either the page gets a reply or the error stream gets a message, never both and never
    // neither.
    EXPECT_EQ(err.empty(), c.answered) << c.name << ": " << err;
  }
  // Without a key the reply names what is missing; the body stays unread.
  auto keyless = watched("plugin%3Aecho%7Cecho");
  std::erase_if(keyless.request.headers, [](const auto& h) { return h.first == "Shell-Invoke-Key"; });
  const auto reply = shell.send(std::move(keyless.request));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(test::bodyText(*reply), "missing Shell-Invoke-Key header");
}

TEST(SchemeRequests, AWrongKeyIsQuotedUpTo64Characters) {
  test::TestShell shell;
  // At exactly 64 characters the key is quoted whole and without a mark; from 65 on it is cut, and
  // 5000 characters give the same line as 65.
  const std::pair<std::string, std::string> cases[] = {
      {std::string(64, 'k'), "\"" + std::string(64, 'k') + "\"\n"},
      {std::string(65, 'k'), "\"" + std::string(64, 'k') + "\" (cut)\n"},
      {std::string(5000, 'k'), "\"" + std::string(64, 'k') + "\" (cut)\n"},
  };
  for (const auto& [key, quoted] : cases) {
    auto request = test::pagePost("plugin%3Aecho%7Cecho");
    setHeader(request, "Shell-Invoke-Key", key);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(shell.send(std::move(request), std::chrono::milliseconds(300)));
    const auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(err.ends_with(quoted)) << err;
    // One refused call writes one line, however long its key was.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  // Characters, not bytes: a UTF-8 sequence (which only a posted message can carry) is never split.
  const auto key = std::string(63, 'k') + "\xC3\xA9" + "zz";
  ::testing::internal::CaptureStderr();
  // The é is character 64 but takes bytes 64 and 65, so a cut after 64 bytes would leave half of
  // it behind. The two letters after it make the key too long, which is why the mark still
  // appears.
  EXPECT_TRUE(shell.post(json{{"cmd", "plugin:echo|echo"}, {"callback", 1}, {"error", 2}, {"payload", json::object()},
                              {"__SHELL_INVOKE_KEY__", key}}
                             .dump())
                  .empty());
  const auto err = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(err.ends_with("\"" + std::string(63, 'k') + "\xC3\xA9\" (cut)\n")) << err;
}

}  // namespace
}  // namespace plyx::bridge
