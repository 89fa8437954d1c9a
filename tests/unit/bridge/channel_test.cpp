// Page channels: inline and queued messages, indices and the end marker,
// channel references, and the fetch command.

#include <gtest/gtest.h>

#include "bridge/channel.hpp"
#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;

// Checks how channel messages reach the page, from the script for a single message up to a stream
// sent by a command in a running shell. A small message is written into the callback script
// itself; a large one waits in a queue under a data id, and the script fetches it by that id.
// Messages are numbered from 0 in sending order and the end marker takes the next number. The
// later tests play the page's part: they cut the data ids out of the scripts and send the fetch
// command, which hands out each entry once.
const std::string run = "window.__SHELL_INTERNALS__.runCallback(";

// The script expected for a queued message. The data id travels in a request header, while the
// callback id and the index are fixed in the script when the message is sent. A failed fetch goes
// to console.error and the callback is not run.
std::string fetchScript(std::uint32_t dataId, CallbackId id, std::uint64_t index) {
  return "window.__SHELL_INTERNALS__.invoke('plugin:__SHELL_CHANNEL__|fetch', null, { headers: { 'Shell-Channel-Id': '" +
         std::to_string(dataId) + "' } }).then((response) => " + run + std::to_string(id) +
         ", { message: response, index: " + std::to_string(index) + " })).catch(console.error)";
}

// An id source with predictable ids. The count belongs to the process and not to a queue, so the
// ids 0 and 1 expected below hold only while no other test draws from it first.
std::uint32_t counting() {
  static std::uint32_t next = 0;
  return next++;
}

TEST(ChannelMessageScript, InlinesSmallMessagesAndQueuesLargeOnes) {
  ChannelDataQueue queue(&counting);
  const auto view = std::make_shared<ShellWebView>();
  // Two quotes and 8189 letters make 8191 bytes, the longest JSON text still sent inline; one
  // letter more reaches 8192 and is queued.
  const std::string json8191 = "\"" + std::string(8189, 'a') + "\"";
  const std::string json8192 = "\"" + std::string(8190, 'a') + "\"";

  EXPECT_EQ(channelMessageScript(9, 0, json8191, queue, view), run + "9, { message: " + json8191 + ", index: 0 })");
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(channelMessageScript(9, 1, json8192, queue, view), fetchScript(0, 9, 1));
  EXPECT_EQ(queue.size(), 1u);

  // Bytes have a lower limit than JSON: 1023 are written inline as a number list, 1024 are queued.
  const std::vector<std::uint8_t> bytes1023(1023, 7);
  const auto inlined = channelMessageScript(9, 2, bytes1023, queue, view);
  EXPECT_TRUE(inlined.starts_with(run + "9, { message: new Uint8Array([7,7,")) << inlined.substr(0, 80);
  EXPECT_TRUE(inlined.ends_with(",7]).buffer, index: 2 })"));
  EXPECT_EQ(queue.size(), 1u);
  // Data id 1 follows 0 although an inline message went out in between: only queued messages draw
  // an id.
  EXPECT_EQ(channelMessageScript(9, 3, std::vector<std::uint8_t>(1024, 7), queue, view), fetchScript(1, 9, 3));
  // An empty byte message is still a message with an empty buffer, distinct from the end marker.
  EXPECT_EQ(channelMessageScript(9, 4, std::vector<std::uint8_t>{}, queue, view),
            run + "9, { message: new Uint8Array([]).buffer, index: 4 })");

  // The page fetches each queued entry once; the second fetch finds nothing.
  const auto first = queue.take(0, *view);
  ASSERT_TRUE(first);
  EXPECT_EQ(std::get<std::string>(*first), json8192);
  EXPECT_FALSE(queue.take(0, *view));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*queue.take(1, *view)).size(), 1024u);
  EXPECT_EQ(channelEndScript(9, 5), run + "9, { end: true, index: 5 })");
}

// Queued data is the web view's it was sent to: another web view cannot take
// it, ids are not a count, and nothing stays once the web view is gone.
TEST(ChannelDataQueue, EntriesBelongToTheirWebView) {
  // Built without an id source, so the queue's default one is under test here.
  ChannelDataQueue queue;
  auto mine = std::make_shared<ShellWebView>();
  auto other = std::make_shared<ShellWebView>();
  std::vector<std::uint32_t> ids;
  for (int i = 0; i < 8; ++i) ids.push_back(queue.push(std::string("[" + std::to_string(i) + "]"), mine));
  // Eight ids in a row from a counter would differ by one each time.
  bool counted = true;
  for (std::size_t i = 1; i < ids.size(); ++i) counted = counted && ids[i] == ids[i - 1] + 1;
  // Fails only if all seven steps are exactly +1, so a single pair of neighbouring ids does no
  // harm.
  EXPECT_FALSE(counted);
  // A take by the wrong web view must leave the entry in place for its owner, hence still eight
  // entries.
  EXPECT_FALSE(queue.take(ids[0], *other));
  EXPECT_EQ(queue.size(), 8u);
  ASSERT_TRUE(queue.take(ids[0], *mine));
  EXPECT_EQ(queue.size(), 7u);
  queue.push(std::vector<std::uint8_t>(2048, 1), other);
  // Drops the last strong reference, so the queue must not keep the web view alive itself. Its
  // seven remaining entries go with it and only the one pushed for the other view is left: 7 + 1 -
  // 7 = 1.
  mine.reset();
  EXPECT_EQ(queue.size(), 1u);
  other.reset();
  EXPECT_EQ(queue.size(), 0u);
}

TEST(ChannelReference, ParsesTheCallbackId) {
  // The id is an unsigned 32-bit decimal: a leading plus is accepted, 4294967295 is the largest
  // value and one more is refused. The prefix is required and its case matters.
  const std::pair<const char*, std::optional<CallbackId>> cases[] = {
      {"__CHANNEL__:12", 12u},
      {"__CHANNEL__:+12", 12u},
      {"__CHANNEL__:4294967295", 4294967295u},
      {"__CHANNEL__:-12", std::nullopt},
      {"__CHANNEL__:4294967296", std::nullopt},
      {"__CHANNEL__:", std::nullopt},
      {"__CHANNEL__:1.0", std::nullopt},
      {"12", std::nullopt},
      {"__channel__:12", std::nullopt},
  };
  for (const auto& [text, id] : cases) {
    const auto parsed = parseChannelReference(text);
    ASSERT_EQ(parsed.has_value(), id.has_value()) << text;
    if (id) {
      EXPECT_EQ(*parsed, *id);
    } else {
      EXPECT_EQ(parsed.error().message,
                "invalid channel value `" + std::string(text) + "`, expected a string in the `__CHANNEL__:ID` format");
    }
  }
}

// Callback 11 takes the command's success and 22 its failure; both differ from the channel ids
// used below, so a script's number tells who is addressed.
std::string streamCall(const json& args) {
  return json{{"cmd", "plugin:echo|stream"}, {"callback", 11}, {"error", 22}, {"payload", args},
              {"__SHELL_INVOKE_KEY__", test::testKeyText()}}
      .dump();
}

TEST(PageChannel, ThreeMessagesThenTheEndMarker) {
  test::TestShell shell;
  // The messages go to callback 77, the number in the reference, while the command's own answer,
  // null, goes to 11 after the end marker.
  const auto scripts = shell.post(streamCall({{"channel", "__CHANNEL__:+77"}, {"messages", {"a", {{"b", 1}}, 3}}}));
  const std::vector<std::string> expected{
      run + "77, { message: \"a\", index: 0 })",
      run + "77, { message: {\"b\":1}, index: 1 })",
      run + "77, { message: 3, index: 2 })",
      run + "77, { end: true, index: 3 })",
      run + "11, null)",
  };
  EXPECT_EQ(scripts, expected);
}

TEST(PageChannel, BadReferencesAreInvalidArguments) {
  test::TestShell shell;
  const std::pair<json, std::string> cases[] = {
      {json("__CHANNEL__:-1"), "invalid channel value `__CHANNEL__:-1`, expected a string in the `__CHANNEL__:ID` format"},
      {json("7"), "invalid channel value `7`, expected a string in the `__CHANNEL__:ID` format"},
  };
  for (const auto& [value, text] : cases) {
    const auto scripts = shell.post(streamCall({{"channel", value}}));
    ASSERT_EQ(scripts.size(), 1u);
    // The failure text arrives as a JSON string, so dump() adds the quotes and escapes that the
    // script contains.
    EXPECT_EQ(scripts[0], run + "22, " + json(text).dump() + ")");
  }
  // A value that is not a string fails as an argument, with the usual prefix for arguments, before
  // it can be read as a reference.
  const auto notText = shell.post(streamCall({{"channel", 7}}));
  ASSERT_EQ(notText.size(), 1u);
  EXPECT_TRUE(notText[0].starts_with(run + "22, \"invalid args `channel` for command `stream`: ")) << notText[0];
}

// Large messages are pulled by the page with the fetch command: JSON as JSON,
// bytes as bytes, each once.
TEST(PageChannel, LargeMessagesArriveThroughTheFetchCommand) {
  test::TestShell shell;
  // Both messages are over their limits: 9000 letters with two quotes are 9002 bytes of JSON, and
  // 1024 is the first byte size that is queued.
  const auto scripts = shell.post(streamCall({{"channel", "__CHANNEL__:5"},
                                              {"messages", {std::string(9000, 'j')}},
                                              {"sizes", {1024}}}));
  // Two fetch scripts, the end marker and the command's answer.
  ASSERT_EQ(scripts.size(), 4u);
  std::vector<std::string> ids;
  for (int i = 0; i < 2; ++i) {
    const auto& script = scripts[static_cast<std::size_t>(i)];
    // The searched text is 21 characters long and ends with the opening quote, so `at` is the
    // first character of the id, which runs up to the next quote.
    const auto at = script.find("'Shell-Channel-Id': '") + 21;
    ids.push_back(script.substr(at, script.find('\'', at) - at));
    EXPECT_TRUE(script.ends_with(", index: " + std::to_string(i) + " })).catch(console.error)")) << script;
  }
  // Fetches as the page's script would: the id is in the header and the body is empty. %3A and %7C
  // are the escaped colon and bar of the command name.
  auto fetch = [&](const std::string& id) {
    auto request = test::pagePost("plugin%3A__SHELL_CHANNEL__%7Cfetch", "", "application/json");
    request.headers.emplace_back("Shell-Channel-Id", id);
    return *shell.send(request);
  };
  const auto jsonReply = fetch(ids[0]);
  EXPECT_EQ(test::headerOf(jsonReply, "Shell-Response"), "ok");
  EXPECT_EQ(test::headerOf(jsonReply, "Content-Type"), "application/json");
  EXPECT_EQ(test::bodyText(jsonReply), "\"" + std::string(9000, 'j') + "\"");
  // The header accepts a leading plus, as the channel reference does.
  const auto bytesReply = fetch("+" + ids[1]);
  EXPECT_EQ(test::headerOf(bytesReply, "Content-Type"), "application/octet-stream");
  ASSERT_EQ(bytesReply.body.size(), 1024u);
  // 300 % 251 is 49; a pattern that simply wrapped at 256 would give 44 here.
  EXPECT_EQ(bytesReply.body[300], 300 % 251);

  // The first id was taken above, so its data is gone. Ids that do not parse are answered as if
  // the header were absent.
  const std::pair<std::string, std::string> failures[] = {
      {ids[0], "\"data not found\""},
      {"x", "\"missing channel id header\""},
      {"-1", "\"missing channel id header\""},
  };
  for (const auto& [id, text] : failures) {
    const auto reply = fetch(id);
    EXPECT_EQ(test::headerOf(reply, "Shell-Response"), "error") << id;
    EXPECT_EQ(test::bodyText(reply), text) << id;
  }
  const auto noHeader = shell.send(test::pagePost("plugin%3A__SHELL_CHANNEL__%7Cfetch"));
  EXPECT_EQ(test::bodyText(*noHeader), "\"missing channel id header\"");
  // Only fetch is open under the channel's name; another command there is refused by the access
  // check.
  const auto otherName = shell.send(test::pagePost("plugin%3A__SHELL_CHANNEL__%7Cpull"));
  EXPECT_EQ(test::bodyText(*otherName), "\"Command plugin:__SHELL_CHANNEL__|pull not allowed by ACL\"");
}

TEST(PageChannel, SendFailsWhenTheWebViewIsGone) {
  std::weak_ptr<ShellWebView> gone;
  {
    auto view = std::make_shared<ShellWebView>();
    gone = view;
  }
  // The view died with the block above, so the weak pointer has expired. The shell has no platform
  // either, so send() has to report the missing view without needing one.
  PageChannel channel(ShellHandle::create(AppSettings{}, nullptr), gone, 3);
  const auto sent = channel.send(1);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().message, "failed to acquire webview reference");
}

}  // namespace
}  // namespace plyx::bridge
