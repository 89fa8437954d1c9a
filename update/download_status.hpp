#pragma once
// Standard HTTP reason phrases and the download-status error text.

#include <string>
#include <string_view>

namespace plyx::update {

// The standard reason phrase of `status`, or empty when it has none.
std::string_view reasonPhrase(long status);

// "`Download request failed with status: 404 Not Found`", or with
// "<unknown status code>" for a code without a standard phrase.
std::string downloadStatusText(long status);

}  // namespace plyx::update
