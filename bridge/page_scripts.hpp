#pragma once
// The bridge's page scripts, rendered from the embedded files of bridge/scripts/.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "bridge/invoke_key.hpp"

namespace plyx::bridge {

// The carrier script with the key written in as a constant.
Result<std::string> renderCarrierScript(const InvokeKey& key);
// The metadata member naming the window and web view being created.
Result<std::string> renderMetadataScript(const std::string& windowLabel, const std::string& webviewLabel);
// Prototype freeze (when asked), mode descriptor, `ipc`, core, events.
Result<std::string> renderCombinedScript(bool freezePrototype);
// The drag-region handling of data-shell-drag-region.
Result<std::string> dragRegionScript();
// An embedded script by file name.
Result<std::string> embeddedScript(std::string_view name);

// A script the shell evaluates in a page, with placeholders, read from its
// embedded file (bridge/scripts/evaluated/) without the leading comment lines
// and the final newline. The placeholders are filled in one pass, so a value
// is never searched for placeholders itself.
class ScriptTemplate {
 public:
  // Each placeholder must occur exactly once, in the order given.
  static Result<ScriptTemplate> load(std::string_view file, std::initializer_list<std::string_view> placeholders);
  // One value per placeholder, in the same order.
  std::string render(std::initializer_list<std::string_view> values) const;

 private:
  std::vector<std::string> pieces_;  // the text around the placeholders
};

}  // namespace plyx::bridge
