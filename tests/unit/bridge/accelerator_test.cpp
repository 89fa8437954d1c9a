// Key combinations as the page writes them: modifiers in any case, the key
// after the last `+`, code values and short forms, and the failures, which
// quote the text.

#include <gtest/gtest.h>

#include "bridge/families/menu/accelerator.hpp"

namespace plyx::bridge {
namespace {

using platform::Accelerator;

// One accepted text and the combination it must give, compared as a whole, so a modifier set by
// mistake fails the row too.
struct Readable {
  const char* text;
  Accelerator expected;
};

// The flags follow the order of Accelerator's own fields, with the key last. As they default to
// false, keys("Q", true) is Control with Q, and Super alone needs three false values before it.
Accelerator keys(std::string key, bool control = false, bool shift = false, bool alt = false, bool super = false) {
  return Accelerator{control, shift, alt, super, std::move(key)};
}

TEST(Accelerator, ReadsModifiersAndKey) {
  // The expected key has one fixed spelling whatever the case of the text: "q" gives "Q",
  // "ARROWUP" gives "ArrowUp". A bare letter and a code value stay different keys, "K" against
  // "KeyA", while short forms are replaced, so "Esc" and "Escape" give the same result. Spaces
  // around the parts are dropped, and naming one modifier twice, as in Ctrl+Control+X, is no
  // failure.
  const Readable cases[] = {
      {"Shift+Alt+K", keys("K", false, true, true)},
      {"  shift + alt + k  ", keys("K", false, true, true)},
      {"K", keys("K")},
      {" q ", keys("Q")},
      {"CmdOrCtrl+Q", keys("Q", true)},
      {"CMDORCONTROL+Q", keys("Q", true)},
      {"CommandOrCtrl+Q", keys("Q", true)},
      {"commandorcontrol+Q", keys("Q", true)},
      // Command is the Control key on this desktop; Super is the Super key.
      {"Cmd+Q", keys("Q", true)},
      {"Command+Q", keys("Q", true)},
      {"Super+Q", keys("Q", false, false, false, true)},
      {"Ctrl+Control+X", keys("X", true)},
      {"Option+7", keys("7", false, false, true)},
      {"ctrl+shift+alt+super+F24", keys("F24", true, true, true, true)},
      {"Ctrl+`", keys("`", true)},
      {"Ctrl+\\", keys("\\", true)},
      {"Ctrl+[", keys("[", true)},
      {"Ctrl+]", keys("]", true)},
      {"Ctrl+,", keys(",", true)},
      {"Ctrl+-", keys("-", true)},
      {"Ctrl+.", keys(".", true)},
      {"Ctrl+/", keys("/", true)},
      {"Ctrl+;", keys(";", true)},
      {"Ctrl+=", keys("=", true)},
      {"Ctrl+'", keys("'", true)},
      {"keya", keys("KeyA")},
      {"Digit0", keys("Digit0")},
      {"f1", keys("F1")},
      {"ARROWUP", keys("ArrowUp")},
      {"Alt+ArrowDown", keys("ArrowDown", false, false, true)},
      {"enter", keys("Enter")},
      {"Escape", keys("Escape")},
      {"space", keys("Space")},
      {"Tab", keys("Tab")},
      {"Backspace", keys("Backspace")},
      {"Delete", keys("Delete")},
      {"Insert", keys("Insert")},
      {"Home", keys("Home")},
      {"End", keys("End")},
      {"PageUp", keys("PageUp")},
      {"PageDown", keys("PageDown")},
      {"CapsLock", keys("CapsLock")},
      {"NumLock", keys("NumLock")},
      {"ScrollLock", keys("ScrollLock")},
      {"PrintScreen", keys("PrintScreen")},
      {"backquote", keys("Backquote")},
      {"Backslash", keys("Backslash")},
      {"BracketLeft", keys("BracketLeft")},
      {"BracketRight", keys("BracketRight")},
      {"Comma", keys("Comma")},
      {"Equal", keys("Equal")},
      {"Minus", keys("Minus")},
      {"Period", keys("Period")},
      {"Quote", keys("Quote")},
      {"Semicolon", keys("Semicolon")},
      {"Slash", keys("Slash")},
      {"Numpad9", keys("Numpad9")},
      {"numpadadd", keys("NumpadAdd")},
      {"NumpadDecimal", keys("NumpadDecimal")},
      {"NumpadDivide", keys("NumpadDivide")},
      {"NumpadEnter", keys("NumpadEnter")},
      {"NumpadEqual", keys("NumpadEqual")},
      {"NumpadMultiply", keys("NumpadMultiply")},
      {"NumpadSubtract", keys("NumpadSubtract")},
      {"AudioVolumeUp", keys("AudioVolumeUp")},
      {"AudioVolumeDown", keys("AudioVolumeDown")},
      {"AudioVolumeMute", keys("AudioVolumeMute")},
      // Short forms stand for their code values.
      {"Up", keys("ArrowUp")},
      {"down", keys("ArrowDown")},
      {"LEFT", keys("ArrowLeft")},
      {"Right", keys("ArrowRight")},
      {"Esc", keys("Escape")},
      {"num0", keys("Numpad0")},
      {"NUM9", keys("Numpad9")},
      {"NumAdd", keys("NumpadAdd")},
      {"NumDecimal", keys("NumpadDecimal")},
      {"NumDivide", keys("NumpadDivide")},
      {"NumEnter", keys("NumpadEnter")},
      {"NumEqual", keys("NumpadEqual")},
      {"NumMultiply", keys("NumpadMultiply")},
      {"NumSubtract", keys("NumpadSubtract")},
      {"VolumeUp", keys("AudioVolumeUp")},
      {"VolumeDown", keys("AudioVolumeDown")},
      {"VolumeMute", keys("AudioVolumeMute")},
  };
  for (const auto& [text, expected] : cases) {
    const auto read = parseAccelerator(text);
    // The check stops the test before a failed result is opened below. The error text is read only
    // when the check fails, since the streamed part is not evaluated otherwise.
    ASSERT_TRUE(read) << text << ": " << read.error().message;
    EXPECT_EQ(*read, expected) << text << " gave key " << read->key;
  }
}

TEST(Accelerator, FailuresQuoteTheText) {
  // The part after the last plus is the key and everything before it must be modifiers. So
  // "Ctrl+Shift" fails on Shift as a key, "K+Ctrl" fails on K as a modifier, and "Ctrl++K" leaves
  // an empty part between its two plus signs. The message quotes the text with its spaces but the
  // key without them: three spaces give the key "". In "Ctrl+Shift+ " the last space is dropped
  // first, so the text counts as ending in a plus. Numbers must be written exactly: F24 is read
  // above, but F0, F01 and F25 are not.
  const std::pair<const char*, const char*> cases[] = {
      {"Ctrl+Foo", R"(invalid accelerator "Ctrl+Foo": unrecognised key "Foo")"},
      {"", R"(invalid accelerator "": unrecognised key "")"},
      {"   ", R"(invalid accelerator "   ": unrecognised key "")"},
      {"Hyper+K", R"(invalid accelerator "Hyper+K": unrecognised modifier "Hyper")"},
      {"Ctrl+Shift", R"(invalid accelerator "Ctrl+Shift": unrecognised key "Shift")"},
      {"K+Ctrl", R"(invalid accelerator "K+Ctrl": unrecognised modifier "K")"},
      {"Ctrl++K", R"(invalid accelerator "Ctrl++K": a modifier is empty)"},
      {"+K", R"(invalid accelerator "+K": a modifier is empty)"},
      {"Ctrl+ +K", R"(invalid accelerator "Ctrl+ +K": a modifier is empty)"},
      // A text that ends in `+` has `+` as its key, which is not one of the keys.
      {"Ctrl+", R"(invalid accelerator "Ctrl+": unrecognised key "+")"},
      {"Ctrl+Shift+ ", R"(invalid accelerator "Ctrl+Shift+ ": unrecognised key "+")"},
      {"Ctrl+F25", R"(invalid accelerator "Ctrl+F25": unrecognised key "F25")"},
      {"F0", R"(invalid accelerator "F0": unrecognised key "F0")"},
      {"F01", R"(invalid accelerator "F01": unrecognised key "F01")"},
      {"Numpad10", R"(invalid accelerator "Numpad10": unrecognised key "Numpad10")"},
      {"KeyAB", R"(invalid accelerator "KeyAB": unrecognised key "KeyAB")"},
      {"Ctrl+*", R"(invalid accelerator "Ctrl+*": unrecognised key "*")"},
      {"Ctrl+é", R"(invalid accelerator "Ctrl+é": unrecognised key "é")"},
      {"Ctrl+A B", R"(invalid accelerator "Ctrl+A B": unrecognised key "A B")"},
  };
  for (const auto& [text, message] : cases) {
    const auto read = parseAccelerator(text);
    // The error may be read only from a result that failed, so a text accepted by mistake ends the
    // test here.
    ASSERT_FALSE(read) << text;
    // The whole message is compared, so a change to its wording or quoting has to be made in these
    // rows as well.
    EXPECT_EQ(read.error().message, message);
  }
}

}  // namespace
}  // namespace plyx::bridge
