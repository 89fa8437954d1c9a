// plugin:image| through the whole shell on the headless backend: images kept
// in the calling web view's table, their bytes and size read back, released
// with plugin:resources|close, and the two commands the shell cannot serve.

#include <gtest/gtest.h>

#include "tests/support/test_shell.hpp"

namespace plyx::bridge {
namespace {

using nlohmann::json;

// Follows one image id from creation to close. The commands share only that id and the table of
// the calling web view, so the same page object has to make every call.
TEST(ImageCommands, NewRgbaAndSize) {
  test::TestShell page;

  // No bytes and a size of 0 by 0 are accepted, and the answer is still a usable id.
  const auto empty = page.call("plugin:image|new", {{"rgba", json::array()}, {"width", 0}, {"height", 0}});
  ASSERT_TRUE(empty.ok) << empty;
  ASSERT_TRUE(empty.value.is_number_unsigned());
  const auto emptySize = page.call("plugin:image|size", {{"rid", empty.value}});
  EXPECT_TRUE(emptySize.ok);
  EXPECT_EQ(emptySize.text, R"({"width":0,"height":0})");

  // The bytes are kept as sent, even when they are too few for the size.
  const auto short1x1 = page.call("plugin:image|new", {{"rgba", {1, 2, 3}}, {"width", 1}, {"height", 1}});
  ASSERT_TRUE(short1x1.ok) << short1x1;
  EXPECT_EQ(page.call("plugin:image|rgba", {{"rid", short1x1.value}}).text, "[1,2,3]");

  // Two pixels at four bytes each need 2 * 1 * 4 = 8 bytes, so this list fits its size exactly,
  // unlike the three bytes above.
  const auto wide = page.call("plugin:image|new", {{"rgba", json::array({0, 255, 0, 255, 9, 9, 9, 9})},
                                                   {"width", 2}, {"height", 1}});
  ASSERT_TRUE(wide.ok);
  // Both images are still open here, so sharing an id would make the two reads below ambiguous.
  EXPECT_NE(wide.value, short1x1.value);
  EXPECT_EQ(page.call("plugin:image|size", {{"rid", wide.value}}).text, R"({"width":2,"height":1})");
  EXPECT_EQ(page.call("plugin:image|rgba", {{"rid", wide.value}}).text, "[0,255,0,255,9,9,9,9]");

  // Closed: the id is gone from the table.
  ASSERT_TRUE(page.call("plugin:resources|close", {{"rid", wide.value}}).ok);
  const auto closed = page.call("plugin:image|rgba", {{"rid", wide.value}});
  EXPECT_FALSE(closed.ok);
  // The id is printed as JSON inside the sentence, so an id of 3 would read "The resource id 3 is
  // invalid."
  EXPECT_EQ(closed.value, "The resource id " + wide.value.dump() + " is invalid.");
}

// An id can miss in two ways: the table entry holds another kind of resource, or no entry was made
// under that number. Both get the same answer, so the page cannot tell them apart.
TEST(ImageCommands, IdsThatHoldNoImage) {
  test::TestShell page;
  const auto menu = page.call("plugin:menu|new", {{"kind", "Menu"}, {"handler", "__CHANNEL__:1"}});
  ASSERT_TRUE(menu.ok) << menu;
  // The menu command answers a pair, resource id first, so element 0 is what goes into rid.
  const auto menuRid = menu.value[0];
  for (const auto* command : {"plugin:image|rgba", "plugin:image|size"}) {
    for (const json& rid : {menuRid, json(12345)}) {
      const auto answer = page.call(command, {{"rid", rid}});
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(answer.value, "The resource id " + rid.dump() + " is invalid.") << command;
    }
  }
}

// Reading stops at the first argument that is absent or of the wrong type, in the order rgba,
// width, height.
TEST(ImageCommands, ArgumentsAreReadInOrder) {
  test::TestShell page;
  // The first row lacks all three arguments and hears only about rgba; the second lacks two and
  // hears about width. The range rows sit just outside the limits: 256 is one above the largest
  // byte, 4294967296 is 2 to the power 32, and -1 is below zero.
  const std::pair<json, const char*> cases[] = {
      {json::object(), "invalid args `rgba` for command `new`: command new missing required key rgba"},
      {{{"rgba", json::array()}}, "invalid args `width` for command `new`: command new missing required key width"},
      {{{"rgba", json::array()}, {"width", 1}},
       "invalid args `height` for command `new`: command new missing required key height"},
      {{{"rgba", {256}}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: number `256`, expected an unsigned integer of 8 bits"},
      {{{"rgba", "AAAA"}, {"width", 1}, {"height", 1}},
       "invalid args `rgba` for command `new`: invalid type: string, expected a sequence of bytes"},
      {{{"rgba", json::array()}, {"width", -1}, {"height", 1}},
       "invalid args `width` for command `new`: invalid type: number `-1`, expected an unsigned integer of 32 bits"},
      {{{"rgba", json::array()}, {"width", 1}, {"height", 4294967296u}},
       "invalid args `height` for command `new`: invalid type: number `4294967296`, expected an unsigned integer of "
       "32 bits"},
  };
  for (const auto& [args, message] : cases) {
    const auto answer = page.call("plugin:image|new", args);
    EXPECT_FALSE(answer.ok) << args.dump();
    EXPECT_EQ(answer.value, message);
  }
  const auto noRid = page.call("plugin:image|size", json::object());
  EXPECT_EQ(noRid.value, "invalid args `rid` for command `size`: command size missing required key rid");
}

// Each argument set goes to both commands, so each also gets the other's argument, and the answer
// stays the same.
TEST(ImageCommands, NoImageDecoder) {
  test::TestShell page;
  // Whatever is sent, the answer comes before any argument is read.
  for (const json& args : {json::object(), json{{"bytes", {1, 2}}}, json{{"path", "/tmp/a.png"}}}) {
    const auto bytes = page.call("plugin:image|from_bytes", args);
    EXPECT_FALSE(bytes.ok);
    EXPECT_EQ(bytes.value,
              "reading an image from encoded bytes needs image format support, which this shell does not have");
    const auto path = page.call("plugin:image|from_path", args);
    EXPECT_FALSE(path.ok);
    EXPECT_EQ(path.value, "reading an image from a file needs image format support, which this shell does not have");
  }
}

}  // namespace
}  // namespace plyx::bridge
