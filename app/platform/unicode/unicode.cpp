/*
 * Asks ICU for the Alphabetic property first, then the general category, because digits such as
 * "5" are not Alphabetic.
 */
#include "app/platform/unicode.hpp"

#include <unicode/uchar.h>

namespace plyx::platform {

bool isUnicodeAlphanumeric(char32_t c) {
  const auto point = static_cast<UChar32>(c);
  if (u_isUAlphabetic(point)) return true;
  const auto category = u_charType(point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

}  // namespace plyx::platform
