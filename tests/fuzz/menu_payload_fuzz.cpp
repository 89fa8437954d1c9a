// Menu descriptions from the page: any JSON is decoded or refused, never more.
#include <cstdlib>

#include "bridge/families/image/image.hpp"
#include "bridge/families/menu/payload.hpp"
#include "bridge/families/menu/position.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plyx::bridge;
  // The last argument turns exceptions off: malformed text comes back as a discarded value, so the
  // decoders see only well-formed JSON.
  const auto value = nlohmann::json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  (void)menu::decodeItemEntry(value);
  (void)menu::decodeNewOptions(value);
  (void)menu::decodeIcon(value);
  (void)menu::decodePredefined(value);
  (void)menu::decodePopupPosition(value);
  if (auto image = decodeImageArgument(value)) {
    // A new table for each input keeps one run from affecting the next.
    plyx::PageResourceTable table;
    (void)resolveImage(*image, table);
  }
  return 0;
}
