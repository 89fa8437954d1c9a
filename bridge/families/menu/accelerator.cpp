/*
 * Turns the text a page gives for a key combination into a platform accelerator, or into an error
 * that quotes the text. parseAccelerator trims the text, splits it at its last plus sign, matches
 * the pieces before it against the modifier table and hands the piece after it to canonicalKey.
 * That settles one-character keys first, then looks in the alias table, then tries the numbered
 * families by prefix. Nothing is kept between calls: the tables are constants and the result is
 * built in a local, so a failure part way gives back no half-filled accelerator.
 */
#include "bridge/families/menu/accelerator.hpp"

#include <array>
#include <optional>
#include <string>

namespace plyx::bridge {
namespace {

using platform::Accelerator;

// The result is a view into the caller's text and lives only as long as that text does.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  // Blank or empty text stops here; going on with npos as the start would make substr throw.
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

// Changes ASCII a to z only, whatever the locale; other bytes pass through as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // This also keeps b[i] in range in the loop below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

enum class Modifier { Alt, Control, Shift, Super };

struct ModifierName {
  std::string_view name;
  Modifier modifier;
};

// Command is the Control key here, as CmdOrCtrl is; Super stays the Super key.
constexpr std::array modifierNames{
    ModifierName{"ALT", Modifier::Alt},
    ModifierName{"OPTION", Modifier::Alt},
    ModifierName{"CTRL", Modifier::Control},
    ModifierName{"CONTROL", Modifier::Control},
    ModifierName{"SHIFT", Modifier::Shift},
    ModifierName{"CMD", Modifier::Control},
    ModifierName{"COMMAND", Modifier::Control},
    ModifierName{"SUPER", Modifier::Super},
    ModifierName{"CMDORCTRL", Modifier::Control},
    ModifierName{"CMDORCONTROL", Modifier::Control},
    ModifierName{"COMMANDORCTRL", Modifier::Control},
    ModifierName{"COMMANDORCONTROL", Modifier::Control},
};

// `spelled` is compared without regard to case and `canonical` is what goes out, so "arrowup" and
// "UP" both give "ArrowUp".
struct KeyAlias {
  std::string_view spelled;
  std::string_view canonical;
};

// Code values other than the numbered families (KeyA, Digit0, F1, Numpad0),
// then the short forms, each with the code value it stands for.
constexpr std::array keyNames{
    KeyAlias{"ArrowUp", "ArrowUp"},
    KeyAlias{"ArrowDown", "ArrowDown"},
    KeyAlias{"ArrowLeft", "ArrowLeft"},
    KeyAlias{"ArrowRight", "ArrowRight"},
    KeyAlias{"Enter", "Enter"},
    KeyAlias{"Escape", "Escape"},
    KeyAlias{"Space", "Space"},
    KeyAlias{"Tab", "Tab"},
    KeyAlias{"Backspace", "Backspace"},
    KeyAlias{"Delete", "Delete"},
    KeyAlias{"Insert", "Insert"},
    KeyAlias{"Home", "Home"},
    KeyAlias{"End", "End"},
    KeyAlias{"PageUp", "PageUp"},
    KeyAlias{"PageDown", "PageDown"},
    KeyAlias{"CapsLock", "CapsLock"},
    KeyAlias{"NumLock", "NumLock"},
    KeyAlias{"ScrollLock", "ScrollLock"},
    KeyAlias{"PrintScreen", "PrintScreen"},
    KeyAlias{"Backquote", "Backquote"},
    KeyAlias{"Backslash", "Backslash"},
    KeyAlias{"BracketLeft", "BracketLeft"},
    KeyAlias{"BracketRight", "BracketRight"},
    KeyAlias{"Comma", "Comma"},
    KeyAlias{"Equal", "Equal"},
    KeyAlias{"Minus", "Minus"},
    KeyAlias{"Period", "Period"},
    KeyAlias{"Quote", "Quote"},
    KeyAlias{"Semicolon", "Semicolon"},
    KeyAlias{"Slash", "Slash"},
    KeyAlias{"NumpadAdd", "NumpadAdd"},
    KeyAlias{"NumpadDecimal", "NumpadDecimal"},
    KeyAlias{"NumpadDivide", "NumpadDivide"},
    KeyAlias{"NumpadEnter", "NumpadEnter"},
    KeyAlias{"NumpadEqual", "NumpadEqual"},
    KeyAlias{"NumpadMultiply", "NumpadMultiply"},
    KeyAlias{"NumpadSubtract", "NumpadSubtract"},
    KeyAlias{"AudioVolumeUp", "AudioVolumeUp"},
    KeyAlias{"AudioVolumeDown", "AudioVolumeDown"},
    KeyAlias{"AudioVolumeMute", "AudioVolumeMute"},
    KeyAlias{"UP", "ArrowUp"},
    KeyAlias{"DOWN", "ArrowDown"},
    KeyAlias{"LEFT", "ArrowLeft"},
    KeyAlias{"RIGHT", "ArrowRight"},
    KeyAlias{"ESC", "Escape"},
    KeyAlias{"NUMADD", "NumpadAdd"},
    KeyAlias{"NUMDECIMAL", "NumpadDecimal"},
    KeyAlias{"NUMDIVIDE", "NumpadDivide"},
    KeyAlias{"NUMENTER", "NumpadEnter"},
    KeyAlias{"NUMEQUAL", "NumpadEqual"},
    KeyAlias{"NUMMULTIPLY", "NumpadMultiply"},
    KeyAlias{"NUMSUBTRACT", "NumpadSubtract"},
    KeyAlias{"VOLUMEUP", "AudioVolumeUp"},
    KeyAlias{"VOLUMEDOWN", "AudioVolumeDown"},
    KeyAlias{"VOLUMEMUTE", "AudioVolumeMute"},
};

// The marks canonicalKey accepts as one-character keys; they come out unchanged, since upper
// leaves them alone.
constexpr std::string_view punctuation = "`\\[],-./;='";

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return upper(c) >= 'A' && upper(c) <= 'Z'; }

// A prefix (compared without regard to case) followed by the rest of the key.
std::optional<std::string_view> after(std::string_view key, std::string_view prefix) {
  // The key must be longer than the prefix, so the rest is never empty and "Key" alone gives
  // nothing.
  if (key.size() <= prefix.size() || !sameIgnoringCase(key.substr(0, prefix.size()), prefix)) return std::nullopt;
  return key.substr(prefix.size());
}

// F1 to F24.
bool isFunctionKeyNumber(std::string_view digits) {
  // Two digits at most keep the number small, and refusing a leading zero means "F5" has no second
  // spelling "F05".
  if (digits.empty() || digits.size() > 2 || digits[0] == '0') return false;
  int number = 0;
  for (char c : digits) {
    if (!isDigit(c)) return false;
    // For "12" the number goes 0, 1, then 1 * 10 + 2 = 12; "25" reaches 25 and fails the range
    // test below.
    number = number * 10 + (c - '0');
  }
  return number >= 1 && number <= 24;
}

// One-character keys come first, so "f" is the letter F and is not tried as a function key. An
// empty or unmatched key gives nothing, which parseAccelerator turns into an error.
std::optional<std::string> canonicalKey(std::string_view key) {
  if (key.size() == 1) {
    const char c = key[0];
    // "k" becomes "K" and stays one character; it is not rewritten to "KeyK".
    if (isLetter(c) || isDigit(c) || punctuation.find(c) != std::string_view::npos) return std::string(1, upper(c));
    return std::nullopt;
  }
  for (const auto& name : keyNames)
    if (sameIgnoringCase(key, name.spelled)) return std::string(name.canonical);
  if (auto rest = after(key, "Key"); rest && rest->size() == 1 && isLetter((*rest)[0]))
    return "Key" + std::string(1, upper((*rest)[0]));
  if (auto rest = after(key, "Digit"); rest && rest->size() == 1 && isDigit((*rest)[0]))
    return "Digit" + std::string(*rest);
  if (auto rest = after(key, "Numpad"); rest && rest->size() == 1 && isDigit((*rest)[0]))
    return "Numpad" + std::string(*rest);
  // "Num5" and "Numpad5" both end as "Numpad5". This shorter prefix cannot take the long form by
  // mistake, as it would leave "pad5", which is not one digit.
  if (auto rest = after(key, "NUM"); rest && rest->size() == 1 && isDigit((*rest)[0]))
    return "Numpad" + std::string(*rest);
  // The digits can be copied as written because isFunctionKeyNumber has refused leading zeros:
  // "f5" gives "F5".
  if (auto rest = after(key, "F"); rest && isFunctionKeyNumber(*rest)) return "F" + std::string(*rest);
  return std::nullopt;
}

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

Error failure(std::string_view text, const std::string& why) {
  return Error{"invalid accelerator " + quoted(text) + ": " + why};
}

}  // namespace

Result<Accelerator> parseAccelerator(std::string_view text) {
  const auto whole = trim(text);
  Accelerator accelerator;
  std::string_view key = whole;
  // In "Shift+Alt+K" the last plus is at 9, so the key is "K" and the modifiers are "Shift+Alt".
  // Text without a plus is all key.
  const auto lastPlus = whole.rfind('+');
  if (lastPlus != std::string_view::npos) {
    key = lastPlus + 1 == whole.size() ? std::string_view("+") : trim(whole.substr(lastPlus + 1));
    // A text ending in `+` takes that `+` as its key; the modifiers come before it.
    std::string_view modifiers = whole.substr(0, lastPlus);
    while (true) {
      const auto plus = modifiers.find('+');
      // On the last piece `plus` is npos, and substr(0, npos) takes all that is left.
      const auto piece = trim(modifiers.substr(0, plus));
      // Reached by "+K" and by "Shift++K", where nothing stands before or between the plus signs.
      if (piece.empty()) return std::unexpected(failure(text, "a modifier is empty"));
      const ModifierName* found = nullptr;
      for (const auto& name : modifierNames)
        if (sameIgnoringCase(piece, name.name)) found = &name;
      if (!found) return std::unexpected(failure(text, "unrecognised modifier " + quoted(piece)));
      // Flags are set, not counted, so order and repeats make no difference: "Ctrl+Cmd+K" sets
      // control alone.
      switch (found->modifier) {
        case Modifier::Alt: accelerator.alt = true; break;
        case Modifier::Control: accelerator.control = true; break;
        case Modifier::Shift: accelerator.shift = true; break;
        case Modifier::Super: accelerator.super = true; break;
      }
      // Must come before remove_prefix: npos + 1 wraps to 0, so nothing would be removed and the
      // loop would read the same piece for ever.
      if (plus == std::string_view::npos) break;
      modifiers.remove_prefix(plus + 1);
    }
  }
  auto canonical = canonicalKey(key);
  // Empty text ends here as well, with an empty key in the message.
  if (!canonical) return std::unexpected(failure(text, "unrecognised key " + quoted(key)));
  accelerator.key = std::move(*canonical);
  return accelerator;
}

}  // namespace plyx::bridge
