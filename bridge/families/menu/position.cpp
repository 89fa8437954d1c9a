/*
 * Decodes a popup position, an object whose single key says which pixels its x and y are in. The
 * numbers are kept as written; PopupPosition::logical divides physical ones by the scale factor
 * later, so 200 at a factor of 2 becomes 100.
 */
#include "bridge/families/menu/position.hpp"

#include "core/try.hpp"

namespace plyx::bridge::menu {
namespace {

Result<double> coordinate(const nlohmann::json& point, const char* key) {
  const auto it = point.find(key);
  // Only an absent key counts as missing; null is reported as a wrong type.
  if (it == point.end()) return fail(std::string("missing field `") + key + "`");
  if (!it->is_number()) return fail("invalid type: " + describeJsonValue(*it) + ", expected a number");
  return it->get<double>();
}

}  // namespace

Result<PopupPosition> decodePopupPosition(const nlohmann::json& value) {
  // Exactly one key is required, so begin() below is that key.
  if (!value.is_object() || value.size() != 1)
    return fail("invalid type: " + describeJsonValue(value) + ", expected an object with one key, Physical or Logical");
  const auto only = value.begin();
  const std::string& variant = only.key();
  const nlohmann::json& point = only.value();
  PopupPosition position;
  if (variant == "Physical") {
    position.physical = true;
  } else if (variant != "Logical") {
    return fail("unknown variant `" + variant + "`, expected `Physical` or `Logical`");
  }
  if (!point.is_object()) return fail("invalid type: " + describeJsonValue(point) + ", expected struct Position");
  position.x = PLYX_TRY(coordinate(point, "x"));
  position.y = PLYX_TRY(coordinate(point, "y"));
  return position;
}

}  // namespace plyx::bridge::menu
