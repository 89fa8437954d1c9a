/*
 * Sorts a JSON value from the page into one of four image forms, then turns that form into pixels
 * on request. Decoding touches no resource table, so an id that names nothing fails only in
 * resolveImage. The encoded and path forms keep none of their data and serve only to pick the
 * error text.
 */
#include "bridge/families/image/image.hpp"

#include "core/try.hpp"

namespace plyx::bridge {

Result<ByteArray> JsonDecoder<ByteArray>::decode(const nlohmann::json& value) {
  if (!value.is_array()) return fail("invalid type: " + describeJsonValue(value) + ", expected a sequence of bytes");
  ByteArray out;
  out.bytes.reserve(value.size());
  for (const auto& element : value) {
    // The first element that is not a byte ends the decoding with its error.
    out.bytes.push_back(PLYX_TRY(JsonDecoder<std::uint8_t>::decode(element)));
  }
  return out;
}

namespace {

// The inline form: `rgba`, `width` and `height` present and well-typed; other keys are ignored.
std::optional<platform::RgbaImage> inlineImage(const nlohmann::json& value) {
  const auto rgba = value.find("rgba");
  const auto width = value.find("width");
  const auto height = value.find("height");
  if (rgba == value.end() || width == value.end() || height == value.end()) return std::nullopt;
  auto bytes = JsonDecoder<ByteArray>::decode(*rgba);
  auto w = JsonDecoder<std::uint32_t>::decode(*width);
  auto h = JsonDecoder<std::uint32_t>::decode(*height);
  // A badly typed field yields nothing instead of its own error, so the caller reports the general
  // text.
  if (!bytes || !w || !h) return std::nullopt;
  platform::RgbaImage image;
  image.width = *w;
  image.height = *h;
  image.pixels.assign(bytes->bytes.begin(), bytes->bytes.end());
  return image;
}

}  // namespace

Result<ImageArgument> decodeImageArgument(const nlohmann::json& value) {
  if (value.is_string()) return image_arg::FilePath{};
  // Decoded only as a check, and the bytes are dropped. An empty array passes; one bad element
  // sends the value to the failure at the end.
  if (value.is_array() && JsonDecoder<ByteArray>::decode(value)) return image_arg::EncodedBytes{};
  if (value.is_number()) {
    if (auto id = JsonDecoder<ResourceId>::decode(value)) return image_arg::ResourceRef{*id};
  }
  if (value.is_object()) {
    if (auto image = inlineImage(value)) return std::move(*image);
  }
  return fail(std::string(notAnImageText));
}

Result<platform::RgbaImage> resolveImage(const ImageArgument& argument, const PageResourceTable& table) {
  if (const auto* ref = std::get_if<image_arg::ResourceRef>(&argument)) {
    // Returns a copy of the stored image, so the caller's pixels do not depend on the resource
    // staying in the table.
    return PLYX_TRY(table.get<ImageResource>(ref->id))->image();
  }
  if (const auto* image = std::get_if<platform::RgbaImage>(&argument)) return *image;
  if (std::holds_alternative<image_arg::EncodedBytes>(argument))
    return fail("expected RGBA image data, found raw bytes");
  return fail("expected RGBA image data, found a file path");
}

}  // namespace plyx::bridge
