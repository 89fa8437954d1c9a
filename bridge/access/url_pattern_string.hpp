#pragma once
// Splits a whole-URL pattern ("https://:sub.example.com/a/*?q#h") into its
// component patterns.

#include <string_view>

#include "core/error.hpp"
#include "bridge/access/url_pattern.hpp"

namespace plyx::bridge::urlpattern {

Result<UrlPatternInit> parseConstructorString(std::string_view input);

}  // namespace plyx::bridge::urlpattern
