// Accelerator texts: whatever is read writes back to a text that reads the same.
#include "bridge/families/menu/accelerator.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto read = plyx::bridge::parseAccelerator(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  if (read->key.empty()) std::abort();
  std::string text;
  if (read->control) text += "Ctrl+";
  if (read->shift) text += "Shift+";
  if (read->alt) text += "Alt+";
  if (read->super) text += "Super+";
  text += read->key;
  const auto again = plyx::bridge::parseAccelerator(text);
  if (!again || !(*again == *read)) std::abort();
  return 0;
}
