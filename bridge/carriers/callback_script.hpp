#pragma once
// The script that hands a JSON value to a page callback.

#include <string>
#include <string_view>

#include "core/error.hpp"
#include "bridge/call.hpp"

namespace plyx::bridge {

// Texts longer than this that open an object or array are embedded as a string
// for JSON.parse, which the engine reads far faster than a large literal.
inline constexpr std::size_t callbackInlineLimit = 10240;
inline constexpr std::size_t callbackParseExpressionLimit = 1073741821;

// "window.__SHELL_INTERNALS__.runCallback(<id>, <value>)"; fails when the text is not valid JSON.
Result<std::string> formatCallbackScript(CallbackId id, std::string_view json);

}  // namespace plyx::bridge
