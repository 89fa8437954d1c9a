/*
 * Loads embedded script files and fills in their placeholders. The carrier and metadata scripts
 * each have one placeholder replaced by JSON text, and the combined script is several files joined
 * in a fixed order. ScriptTemplate serves scripts rendered repeatedly: load() cuts the text at its
 * placeholders once, and render() only joins the pieces with values.
 */
#include "bridge/page_scripts.hpp"

#include <nlohmann/json.hpp>

#include "core/embedded.hpp"
#include "bridge/call.hpp"
#include "core/try.hpp"

namespace plyx::bridge {
namespace {

// Replaces the one placeholder a template holds; fails when it is not there exactly once.
Result<std::string> fillIn(std::string text, std::string_view placeholder, std::string_view value) {
  const auto at = text.find(placeholder);
  // The second search starts one character after the first match, so a repeated placeholder is an
  // error and is not left half filled.
  if (at == std::string::npos || text.find(placeholder, at + 1) != std::string::npos)
    return fail("the page script template has no single " + std::string(placeholder));
  text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

Result<std::string> embeddedScript(std::string_view name) {
  const auto text = embedded::file(name);
  if (!text) return fail("the page script " + std::string(name) + " is not embedded");
  return std::string(*text);
}

Result<std::string> renderCarrierScript(const InvokeKey& key) {
  auto text = embeddedScript("carrier.js");
  if (!text) return text;
  // JSON text brings its own quotes and escapes, so the key arrives in the script as a complete
  // string literal.
  return fillIn(std::move(*text), "__SHELL_INVOKE_KEY_TEXT__", toJsonText(nlohmann::json(key.text())));
}

Result<std::string> renderMetadataScript(const std::string& windowLabel, const std::string& webviewLabel) {
  auto text = embeddedScript("metadata.js");
  if (!text) return text;
  nlohmann::ordered_json metadata;
  metadata["currentWindow"]["label"] = windowLabel;
  metadata["currentWebview"]["label"] = webviewLabel;
  return fillIn(std::move(*text), "__SHELL_METADATA__",
                metadata.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

Result<std::string> renderCombinedScript(bool freezePrototype) {
  std::string combined;
  std::vector<std::string_view> parts;
  // The freeze script has to come first to run before the other parts.
  if (freezePrototype) parts.push_back("freeze.js");
  for (const auto* name : {"pattern.js", "ipc.js", "core.js", "event.js"}) parts.push_back(name);
  for (const auto name : parts) {
    auto text = embeddedScript(name);
    if (!text) return text;
    combined += *text;
    // Without the newline, a file ending in a line comment would swallow the first line of the
    // next one.
    combined += '\n';
  }
  return combined;
}

Result<std::string> dragRegionScript() { return embeddedScript("drag_region.js"); }

Result<ScriptTemplate> ScriptTemplate::load(std::string_view file,
                                            std::initializer_list<std::string_view> placeholders) {
  // The views below point into this string, so it must live until the pieces have been copied out.
  const std::string text = PLYX_TRY(embeddedScript(file));
  std::string_view rest = text;
  while (rest.starts_with("//")) {
    // A comment line without a newline is the whole remaining text, which leaves nothing.
    const auto end = rest.find('\n');
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
  }
  if (rest.ends_with('\n')) rest.remove_suffix(1);
  ScriptTemplate made;
  for (const auto placeholder : placeholders) {
    // Only the text after the previous placeholder is searched, so placeholders listed in the
    // wrong order fail to load. For "a X b Y c" with X and Y, the pieces are "a ", " b " and " c".
    const auto at = rest.find(placeholder);
    if (at == std::string_view::npos || rest.find(placeholder, at + 1) != std::string_view::npos)
      return fail("the page script " + std::string(file) + " has no single " + std::string(placeholder));
    made.pieces_.emplace_back(rest.substr(0, at));
    rest.remove_prefix(at + placeholder.size());
  }
  // The tail is stored even when empty, so there is always one piece more than there are
  // placeholders.
  made.pieces_.emplace_back(rest);
  return made;
}

std::string ScriptTemplate::render(std::initializer_list<std::string_view> values) const {
  std::size_t size = 0;
  for (const auto& piece : pieces_) size += piece.size();
  for (const auto value : values) size += value.size();
  std::string script;
  script.reserve(size);
  auto value = values.begin();
  for (std::size_t i = 0; i < pieces_.size(); ++i) {
    script += pieces_[i];
    // No value follows the last piece. Missing values leave their gaps empty, and surplus ones are
    // ignored.
    if (i + 1 < pieces_.size() && value != values.end()) script += *value++;
  }
  return script;
}

}  // namespace plyx::bridge
