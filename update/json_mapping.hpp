#pragma once
// The texts of mapping JSON values onto records: "invalid type: integer `5`,
// expected a string", "missing field `version`", "duplicate field `version`".

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>

namespace plyx::update {

std::string invalidTypeText(const nlohmann::json& value, std::string_view expected);
std::string missingFieldText(std::string_view field);
std::string duplicateFieldText(std::string_view field);

}  // namespace plyx::update
