// The scheme carrier's request reader and handler.

#include <gtest/gtest.h>

#include "bridge/carriers/ipc_scheme_request.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

using platform::SchemeRequest;
using test::pagePost;

// One change to an otherwise valid request. The failure field also picks the branch of the test:
// with a text the parse must fail with exactly that text, without one it must succeed.
struct HeaderCase {
  const char* name;
  const char* header;                  // the header to change
  std::optional<std::string> value;    // its new value; nothing removes it
  std::optional<std::string> failure;  // the parser's text; nothing when accepted
};

// Takes the request by value, so each row starts from a fresh one. The old entries go first;
// appending alone would leave two headers of the same name. With no value the header stays out,
// which gives the "missing" rows.
SchemeRequest withHeader(SchemeRequest request, const HeaderCase& c) {
  std::erase_if(request.headers, [&](const auto& h) { return h.first == c.header; });
  if (c.value) request.headers.emplace_back(c.header, *c.value);
  return request;
}

class HeaderCases : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderCases, AcceptOrFailWithTheirText) {
  const auto& c = GetParam();
  const auto parsed = parseIpcSchemeRequest(withHeader(pagePost("plugin%3Aecho%7Cecho"), c));
  // The parsed value and its error exclude each other, so the assertion on the outcome has to come
  // before either is used.
  if (c.failure) {
    ASSERT_FALSE(parsed) << c.name;
    EXPECT_EQ(parsed.error().message, *c.failure) << c.name;
  } else {
    ASSERT_TRUE(parsed) << c.name << ": " << parsed.error().message;
  }
}

// Shared by the rows whose callback is readable text but not a whole number from 0 to 4294967295.
// A leading plus is allowed, yet needs a digit after it.
const std::string numeric = "Shell callback header value must be a numeric string";

// Headers are checked for being text before they are read as numbers: 7 followed by a control byte
// is reported as no string, not as no number. Text is narrower than UTF-8 here, since the two-byte
// letter in the key row is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Parser, HeaderCases,
    ::testing::Values(
        HeaderCase{"plus", "Shell-Callback", "+7", std::nullopt},
        HeaderCase{"minus", "Shell-Callback", "-7", numeric},
        HeaderCase{"fraction", "Shell-Callback", "7.0", numeric},
        HeaderCase{"empty", "Shell-Callback", "", numeric},
        HeaderCase{"above u32", "Shell-Callback", "4294967296", numeric},
        HeaderCase{"u32 max", "Shell-Callback", "4294967295", std::nullopt},
        HeaderCase{"plus alone", "Shell-Callback", "+", numeric},
        HeaderCase{"callback missing", "Shell-Callback", std::nullopt, "missing Shell-Callback header"},
        HeaderCase{"callback not text", "Shell-Callback", "7\x01", "Shell callback header value must be a string"},
        HeaderCase{"error missing", "Shell-Error", std::nullopt, "missing Shell-Error header"},
        HeaderCase{"error not text", "Shell-Error", "\xff", "Shell error header value must be a string"},
        HeaderCase{"error not numeric", "Shell-Error", "x", "Shell error header value must be a numeric string"},
        HeaderCase{"key missing", "Shell-Invoke-Key", std::nullopt, "missing Shell-Invoke-Key header"},
        HeaderCase{"key not text", "Shell-Invoke-Key", "k\xc3\xa9", "Shell invoke key header value must be a string"},
        HeaderCase{"origin missing", "Origin", std::nullopt, "missing Origin header"},
        HeaderCase{"origin not text", "Origin", "https://\x7f", "Origin header value must be a string"},
        HeaderCase{"origin not a URL", "Origin", "null", "Origin header is not a valid URL"},
        HeaderCase{"bad content type", "Content-Type", "application", "unknown content type"},
        HeaderCase{"content type with junk", "Content-Type", "application/json; ;x", "unknown content type"},
        HeaderCase{"other content type", "Content-Type", "text/plain", "content type text/plain is not implemented"},
        HeaderCase{"json with charset", "Content-Type", "application/json; charset=utf-8", std::nullopt},
        // Not text: read as octet-stream, so the "{}" body arrives as bytes.
        HeaderCase{"content type not text", "Content-Type", "application/json\x01", std::nullopt},
        // The content type is read before the headers: its failure wins.
        HeaderCase{"order", "Content-Type", "/json", "unknown content type"}),
    [](const auto& info) {
      // GoogleTest allows only letters, digits and underscores in a parameterised test's name, and
      // the names must differ. "above u32" becomes above_u32, so two rows may not differ in
      // punctuation alone.
      std::string name = info.param.name;
      for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

// Goes through the call field by field: the command comes from the path, the two callback ids, the
// page address and the key from headers, and the body is read according to its content type.
TEST(ParseIpcSchemeRequest, ReadsTheCallFromPathHeadersAndBody) {
  auto request = pagePost("plugin%3Awindow%7Ctitle", R"({"a":1})");
  // A header the parser has no use for must still reach the command, so the whole list is compared
  // at the end.
  request.headers.emplace_back("X-Extra", "kept");
  const auto call = parseIpcSchemeRequest(request);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->command, "plugin:window|title");
  EXPECT_EQ(call->callback, 11u);
  EXPECT_EQ(call->error, 22u);
  EXPECT_EQ(call->pageAddress, "https://app.test");
  EXPECT_EQ(call->invokeKey, test::testKeyText());
  ASSERT_TRUE(call->body.isJson());
  EXPECT_EQ(call->body.json(), nlohmann::json({{"a", 1}}));
  EXPECT_EQ(call->headers, request.headers);
}

// The content type alone decides how the body is read. The same "{}" that would be an object as
// JSON stays two raw bytes without the header, and the type's name is matched without regard to
// case.
TEST(ParseIpcSchemeRequest, BodyByContentType) {
  struct Case {
    std::optional<std::string> type;
    std::string body;
    // True when the body must stay raw; the json field is then not looked at, and its null is only
    // a filler.
    bool bytes;
    nlohmann::json json;
  };
  const Case cases[] = {
      {"application/json", "", false, nlohmann::json::object()},  // an empty JSON body is an empty object
      {"application/json", "[1,2]", false, nlohmann::json::array({1, 2})},
      {std::nullopt, "{}", true, nullptr},  // no Content-Type: octet-stream
      {"application/octet-stream", std::string("\0\xff", 2), true, nullptr},
      {"Application/JSON", "null", false, nullptr},
  };
  for (const auto& c : cases) {
    const auto call = parseIpcSchemeRequest(pagePost("x", c.body, c.type));
    ASSERT_TRUE(call) << c.body;
    ASSERT_EQ(call->body.isBytes(), c.bytes) << c.body;
    if (c.bytes) {
      // Building the string from both iterators keeps the NUL in the octet-stream row; a C string
      // would end there.
      EXPECT_EQ(std::string(call->body.bytes().begin(), call->body.bytes().end()), c.body);
    } else {
      EXPECT_EQ(call->body.json(), c.json);
    }
  }
  const auto broken = parseIpcSchemeRequest(pagePost("x", "{\"a\":"));
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("parse error"), std::string::npos) << broken.error().message;
  // The JSON parser would stop at the NUL and take the body for {"a":1}.
  const auto truncated = parseIpcSchemeRequest(pagePost("x", std::string("{\"a\":1}\0junk", 12)));
  // The string is built with its length, 7 + 1 + 4 = 12, so the NUL is part of the body. It
  // follows the seven bytes of the object, and positions count from one, hence byte 8.
  ASSERT_FALSE(truncated);
  EXPECT_EQ(truncated.error().message,
            "[json.exception.parse_error.101] parse error at byte 8: syntax error - a JSON text holds no NUL byte");
}

// The query and fragment are dropped, escapes are turned into bytes, and bytes that are not UTF-8
// become U+FFFD. A malformed escape is kept as written and does not fail the parse.
TEST(ParseIpcSchemeRequest, PercentDecodesThePath) {
  // The number of replacement characters depends on how far a sequence was valid. E2 82 is a
  // proper start of a three-byte character, so it yields one. ED may not be followed by A0, so ED,
  // A0 and 80 each yield their own.
  const std::pair<const char*, const char*> cases[] = {
      {"plugin%3Awindow%7Ctitle", "plugin:window|title"},
      {"plugin:window|title", "plugin:window|title"},
      {"plugin%3aecho%7cecho?query#frag", "plugin:echo|echo"},
      {"caf%C3%A9", "caf\xc3\xa9"},
      {"bad%FF%FEend", "bad\xef\xbf\xbd\xef\xbf\xbd" "end"},    // not UTF-8: U+FFFD each
      {"cut%E2%82", "cut\xef\xbf\xbd"},                          // a truncated sequence is one U+FFFD
      {"surrogate%ED%A0%80", "surrogate\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"100%", "100%"},
      {"%zz", "%zz"},
      {"%%41", "%A"},          // a stray % before an escape
      {"a%2", "a%2"},          // an escape cut short at the end
      {"%41%", "A%"},
      {"%4g%41", "%4gA"},      // one bad hex digit
      {"x%2Fy%20z", "x/y z"},
      {"", ""},
  };
  for (const auto& [path, command] : cases) {
    const auto call = parseIpcSchemeRequest(pagePost(path));
    ASSERT_TRUE(call) << path;
    EXPECT_EQ(call->command, command) << path;
  }
}

// --- the handler ---

struct MethodCase {
  // The one part of the request that changes from row to row; path, headers and body stay those of
  // a valid call.
  const char* method;
  std::uint16_t status;
  const char* body;
  // Compared with what headerOf answers, which is a marker text when the reply lacks the header.
  const char* allowHeaders;
};

// Replies that refuse the call need the access control headers too, or a page of another origin
// could not read the status and text. Only the OPTIONS reply lists allowed request headers.
TEST(HandleIpcSchemeRequest, BranchesOnTheMethodAndAlwaysSendsAccessControlHeaders) {
  test::TestShell shell;
  const MethodCase cases[] = {
      {"OPTIONS", 200, "", "*"},
      {"GET", 405, "only POST and OPTIONS are allowed", "<absent>"},
      {"PUT", 405, "only POST and OPTIONS are allowed", "<absent>"},
  };
  for (const auto& c : cases) {
    auto request = pagePost("plugin%3Aecho%7Cecho");
    request.method = c.method;
    const auto reply = shell.send(request);
    ASSERT_TRUE(reply) << c.method;
    EXPECT_EQ(reply->status, c.status) << c.method;
    EXPECT_EQ(test::bodyText(*reply), c.body) << c.method;
    EXPECT_EQ(test::headerOf(*reply, "Access-Control-Allow-Headers"), c.allowHeaders) << c.method;
    EXPECT_EQ(test::headerOf(*reply, "Access-Control-Allow-Origin"), "*") << c.method;
    EXPECT_EQ(test::headerOf(*reply, "Access-Control-Expose-Headers"), "Shell-Response") << c.method;
    EXPECT_EQ(test::headerOf(*reply, "Shell-Response"), "<absent>") << c.method;
  }
  // A parse failure: 500, text/plain, the failure text.
  auto request = pagePost("plugin%3Aecho%7Cecho");
  // The method stays POST, so the request gets past the method check and fails in the parser.
  std::erase_if(request.headers, [](const auto& h) { return h.first == "Origin"; });
  const auto reply = shell.send(request);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 500);
  EXPECT_EQ(test::headerOf(*reply, "Content-Type"), "text/plain");
  EXPECT_EQ(test::bodyText(*reply), "missing Origin header");
  EXPECT_EQ(test::headerOf(*reply, "Access-Control-Allow-Origin"), "*");
}

// OPTIONS never reaches the dispatcher: even a wrong key writes nothing.
TEST(HandleIpcSchemeRequest, OptionsNeverDispatches) {
  test::TestShell shell;
  auto request = pagePost("plugin%3Aecho%7Cecho");
  request.method = "OPTIONS";
  // The valid key has to go first, so that the wrong one is the only key in the request.
  std::erase_if(request.headers, [](const auto& h) { return h.first == "Shell-Invoke-Key"; });
  request.headers.emplace_back("Shell-Invoke-Key", "wrong");
  ::testing::internal::CaptureStderr();
  const auto reply = shell.send(request);
  // Ends the capture before the next ASSERT, which would leave the test with stderr still
  // redirected.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
}

// Calls the handler directly, because a request sent through the test shell belongs to a web view
// that exists. The request itself is valid, so the missing view is the only cause of the failure.
TEST(HandleIpcSchemeRequest, WebViewGone) {
  test::TestShell shell;
  const auto core = shell.shell().state<BridgeCore>();
  ASSERT_TRUE(core);
  // Stores the response instead of passing it to a page. It stays empty until send is called,
  // which shows whether the handler answered at all.
  struct Capture final : platform::SchemeReply {
    std::optional<platform::SchemeResponse> got;
    void send(platform::SchemeResponse response) override { got = std::move(response); }
  };
  auto reply = std::make_shared<Capture>();
  handleIpcSchemeRequest(*core, shell.shell(), shell.shell().webview("no-such-view"), pagePost("plugin%3Aecho%7Cecho"), reply);
  // Checked right after the call with no waiting: this failure is answered before the handler
  // returns.
  ASSERT_TRUE(reply->got);
  EXPECT_EQ(reply->got->status, 500);
  EXPECT_EQ(test::bodyText(*reply->got), "failed to acquire webview reference");
  EXPECT_EQ(test::headerOf(*reply->got, "Content-Type"), "text/plain");
  EXPECT_EQ(test::headerOf(*reply->got, "Access-Control-Expose-Headers"), "Shell-Response");
}

}  // namespace
}  // namespace plyx::bridge
