#pragma once
// Raw RGBA images kept for the page, and the image argument other commands
// take (menu icons, the About item's icon).

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.hpp"
#include "app/platform/geometry.hpp"
#include "app/resource_table.hpp"
#include "bridge/arguments.hpp"

namespace plyx::bridge {

// An image in a resource table. The pixels are kept exactly as the page sent
// them: their count is not checked against width × height × 4.
class ImageResource final : public PageResource {
 public:
  explicit ImageResource(platform::RgbaImage image) : image_(std::move(image)) {}
  const platform::RgbaImage& image() const { return image_; }

 private:
  platform::RgbaImage image_;
};

// A JSON array of byte values (each 0 to 255).
struct ByteArray {
  std::vector<std::uint8_t> bytes;
};

template <>
struct JsonDecoder<ByteArray> {
  static Result<ByteArray> decode(const nlohmann::json& value);
};

// The image argument as the page wrote it, told apart by JSON type.
namespace image_arg {
struct ResourceRef {
  ResourceId id;
};
struct EncodedBytes {};  // an array: encoded file bytes, which the shell cannot decode
struct FilePath {};      // a string: an image file, which the shell cannot decode
}  // namespace image_arg
using ImageArgument =
    std::variant<image_arg::ResourceRef, platform::RgbaImage, image_arg::EncodedBytes, image_arg::FilePath>;

// Reads the four forms; anything else is not an image.
Result<ImageArgument> decodeImageArgument(const nlohmann::json& value);
inline constexpr std::string_view notAnImageText = "data did not match any variant of untagged enum JsImage";

template <>
struct JsonDecoder<ImageArgument> {
  static Result<ImageArgument> decode(const nlohmann::json& value) { return decodeImageArgument(value); }
};

// The pixels an image argument names: a resource id is looked up in `table`;
// the two encoded forms fail, as the shell decodes no image formats.
Result<platform::RgbaImage> resolveImage(const ImageArgument& argument, const PageResourceTable& table);

}  // namespace plyx::bridge
