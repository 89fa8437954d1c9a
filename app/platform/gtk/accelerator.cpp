/*
 * Translates a menu accelerator into the key value and modifier mask GTK binds. The key's name is
 * tried as a single character, then in the table of names, then against the numbered and lettered
 * patterns; a name that fits none of them gives no binding, whatever its modifiers.
 */
#include "app/platform/gtk/accelerator.hpp"

#include <array>
#include <string_view>

namespace plyx::gtk {
namespace {

// One table entry. Several names may share a key value, as "Esc" and "Escape" do; names match
// exactly, so "enter" is not found.
struct NamedKey {
  std::string_view name;
  guint keyval;
};

// KeyboardEvent code values (and a few common names) that are not a single character.
constexpr std::array namedKeys{
    NamedKey{"Enter", GDK_KEY_Return},        NamedKey{"Return", GDK_KEY_Return},
    NamedKey{"Tab", GDK_KEY_Tab},             NamedKey{"Space", GDK_KEY_space},
    NamedKey{"Escape", GDK_KEY_Escape},       NamedKey{"Esc", GDK_KEY_Escape},
    NamedKey{"Backspace", GDK_KEY_BackSpace}, NamedKey{"Delete", GDK_KEY_Delete},
    NamedKey{"Insert", GDK_KEY_Insert},       NamedKey{"Home", GDK_KEY_Home},
    NamedKey{"End", GDK_KEY_End},             NamedKey{"PageUp", GDK_KEY_Page_Up},
    NamedKey{"PageDown", GDK_KEY_Page_Down},  NamedKey{"ArrowUp", GDK_KEY_Up},
    NamedKey{"ArrowDown", GDK_KEY_Down},      NamedKey{"ArrowLeft", GDK_KEY_Left},
    NamedKey{"ArrowRight", GDK_KEY_Right},    NamedKey{"Up", GDK_KEY_Up},
    NamedKey{"Down", GDK_KEY_Down},           NamedKey{"Left", GDK_KEY_Left},
    NamedKey{"Right", GDK_KEY_Right},         NamedKey{"Minus", GDK_KEY_minus},
    NamedKey{"Equal", GDK_KEY_equal},         NamedKey{"Plus", GDK_KEY_plus},
    NamedKey{"Comma", GDK_KEY_comma},         NamedKey{"Period", GDK_KEY_period},
    NamedKey{"Slash", GDK_KEY_slash},         NamedKey{"Backslash", GDK_KEY_backslash},
    NamedKey{"Semicolon", GDK_KEY_semicolon}, NamedKey{"Quote", GDK_KEY_apostrophe},
    NamedKey{"Backquote", GDK_KEY_grave},     NamedKey{"BracketLeft", GDK_KEY_bracketleft},
    NamedKey{"BracketRight", GDK_KEY_bracketright},
    NamedKey{"NumpadAdd", GDK_KEY_KP_Add},    NamedKey{"NumpadSubtract", GDK_KEY_KP_Subtract},
    NamedKey{"NumpadMultiply", GDK_KEY_KP_Multiply}, NamedKey{"NumpadDivide", GDK_KEY_KP_Divide},
    NamedKey{"NumpadDecimal", GDK_KEY_KP_Decimal},   NamedKey{"NumpadEnter", GDK_KEY_KP_Enter},
    NamedKey{"PrintScreen", GDK_KEY_Print},   NamedKey{"ScrollLock", GDK_KEY_Scroll_Lock},
    NamedKey{"Pause", GDK_KEY_Pause},         NamedKey{"CapsLock", GDK_KEY_Caps_Lock},
    NamedKey{"NumLock", GDK_KEY_Num_Lock},
    NamedKey{"NumpadEqual", GDK_KEY_KP_Equal},
    NamedKey{"AudioVolumeUp", GDK_KEY_AudioRaiseVolume},
    NamedKey{"AudioVolumeDown", GDK_KEY_AudioLowerVolume},
    NamedKey{"AudioVolumeMute", GDK_KEY_AudioMute},
};

std::optional<guint> keyvalOf(std::string_view key) {
  if (key.empty()) return std::nullopt;
  // A single character names itself; GTK matches letters in lower case.
  if (g_utf8_strlen(key.data(), static_cast<gssize>(key.size())) == 1) {
    // Length is counted in characters, not bytes, so a multi-byte letter is handled here too. "A"
    // and "a" give the same key value; Shift comes from the accelerator's own flag, not from the
    // letter's case.
    const gunichar c = g_utf8_get_char(key.data());
    return gdk_unicode_to_keyval(g_unichar_tolower(c));
  }
  for (const auto& named : namedKeys)
    if (named.name == key) return named.keyval;
  // "KeyA" gives the key value of "a", lowered for the same reason as a single character.
  if (key.size() == 4 && key.starts_with("Key") && g_ascii_isalpha(key[3]))
    return gdk_unicode_to_keyval(static_cast<gunichar>(g_ascii_tolower(key[3])));
  // "Digit5" means the key value of the character "5", which differs from the keypad's "Numpad5"
  // below.
  if (key.size() == 6 && key.starts_with("Digit") && g_ascii_isdigit(key[5]))
    return gdk_unicode_to_keyval(static_cast<gunichar>(key[5]));
  // Keypad digit values are consecutive, so "Numpad7" is GDK_KEY_KP_0 + 7. Names such as
  // "NumpadAdd" were already found in the table.
  if (key.size() == 7 && key.starts_with("Numpad") && g_ascii_isdigit(key[6]))
    return GDK_KEY_KP_0 + static_cast<guint>(key[6] - '0');
  // A lone "F" never gets here, having been taken as a letter. Function key values are
  // consecutive: "F12" parses to 12 and gives GDK_KEY_F1 + 11. "F0" and "F25" are out of range and
  // yield nothing.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int number = 0;
    for (char c : key.substr(1)) {
      if (!g_ascii_isdigit(c)) return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return GDK_KEY_F1 + static_cast<guint>(number - 1);
  }
  return std::nullopt;
}

}  // namespace

// The mask is gathered in an int because combining enumerators with |= would need a cast at each
// step; it is converted once at the end. Alt is expressed as GDK's Mod1. With no flags set, the
// mask is zero and the key binds alone.
std::optional<KeyBinding> keyBindingOf(const platform::Accelerator& accelerator) {
  auto keyval = keyvalOf(accelerator.key);
  if (!keyval) return std::nullopt;
  int modifiers = 0;
  if (accelerator.control) modifiers |= GDK_CONTROL_MASK;
  if (accelerator.shift) modifiers |= GDK_SHIFT_MASK;
  if (accelerator.alt) modifiers |= GDK_MOD1_MASK;
  if (accelerator.super) modifiers |= GDK_SUPER_MASK;
  return KeyBinding{*keyval, GdkModifierType(modifiers)};
}

}  // namespace plyx::gtk
