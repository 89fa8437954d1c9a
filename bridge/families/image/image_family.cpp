/*
 * Stores raw RGBA images in the calling web view's resource table and reads them back by id. The
 * `new` command adds an image and answers with the result of that addition; `rgba` and `size` take
 * an id as `rid` and share imageOf for the lookup. The two commands for encoded images reject at
 * once.
 */
#include "bridge/families/image/image_family.hpp"

#include "bridge/arguments.hpp"
#include "bridge/command_table.hpp"
#include "bridge/families/image/image.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

// Reads `rgba`, `width` and `height`, in that order.
void newImage(const CommandCall& call) {
  auto rgba = arg<ByteArray>(call, "rgba");
  if (!rgba) return call.reject(rgba.error());
  auto width = arg<std::uint32_t>(call, "width");
  if (!width) return call.reject(width.error());
  auto height = arg<std::uint32_t>(call, "height");
  if (!height) return call.reject(height.error());
  // Built only after all three arguments have decoded, so a rejected call adds nothing to the
  // table.
  platform::RgbaImage image;
  image.width = *width;
  image.height = *height;
  image.pixels.assign(rgba->bytes.begin(), rgba->bytes.end());
  call.resolver.resolve(call.webview->resources.add(std::make_shared<ImageResource>(std::move(image))));
}

// A bad `rid` returns its own error before the table is asked. The shared pointer keeps the image
// alive while the handler reads it.
Result<std::shared_ptr<ImageResource>> imageOf(const CommandCall& call) {
  return call.webview->resources.get<ImageResource>(PLYX_TRY(arg<ResourceId>(call, "rid")));
}

void rgba(const CommandCall& call) {
  auto image = imageOf(call);
  if (!image) return call.reject(image.error());
  const auto& pixels = (*image)->image().pixels;
  // Answered as a JSON array with one number per byte: 16 stored bytes, enough for 2 × 2 pixels,
  // give 16 numbers.
  call.resolver.resolve(nlohmann::json(std::vector<std::uint8_t>(pixels.begin(), pixels.end())));
}

void size(const CommandCall& call) {
  auto image = imageOf(call);
  if (!image) return call.reject(image.error());
  // An ordered object is needed because plain nlohmann::json sorts its keys and would put height
  // first.
  nlohmann::ordered_json answer;
  answer["width"] = (*image)->image().width;
  answer["height"] = (*image)->image().height;
  // Width before height: answered as text so the key order survives.
  call.resolver.respond(BridgeResponse::ok(answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
}

// The shell decodes no image file formats; these answer before reading any argument.
void fromBytes(const CommandCall& call) {
  call.resolver.reject("reading an image from encoded bytes needs image format support, which this shell does not have");
}

void fromPath(const CommandCall& call) {
  call.resolver.reject("reading an image from a file needs image format support, which this shell does not have");
}

// Both handle and commandList read this table, so a row added here is dispatched and listed
// together.
constexpr Command<> imageCommands[] = {
    {"new", newImage, Grant::byDefault},
    {"rgba", rgba, Grant::byDefault},
    {"size", size, Grant::byDefault},
    {"from_bytes", fromBytes, Grant::byDefault},
    {"from_path", fromPath, Grant::byDefault},
};

}  // namespace

bool ImageFamily::handle(const CommandCall& call) { return runCommand(imageCommands, call); }

std::optional<CommandList> ImageFamily::commandList() const {
  return CommandList{"core:image", listedCommands(imageCommands)};
}

}  // namespace plyx::bridge
