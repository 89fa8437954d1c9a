#pragma once
// The scripts the event family evaluates in a page. They work on the page's
// listener registry (`__internal_unstable_listeners_object_id__`) and its
// delivery function (`__internal_unstable_listeners_function_id__`), both
// defined by the bridge's event script.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace plyx::bridge {

// Creates the registry object (and the name's object) when missing and defines
// the entry for `id` as a configurable, non-enumerable property.
std::string listenScript(std::string_view event, std::uint32_t id, std::string_view targetJson, std::uint32_t handler);

// Calls the delivery function, if the page has one, with the event data and the
// selected ids. The name goes in single quotes unescaped: the name rule allows
// no character that could end the quote.
std::string deliveryScript(std::string_view event, std::string_view payloadJson, std::span<const std::uint32_t> ids);

}  // namespace plyx::bridge
