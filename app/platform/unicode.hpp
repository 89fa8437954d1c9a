#pragma once
// Character classes from the Unicode character database, for rules the shell
// states in Unicode's terms (event names). Kept behind plain functions so
// shell logic never includes the database library's headers.

namespace plyx::platform {

// Unicode's Alphabetic property or a number (general category Nd, Nl or No):
// letters and the vowel signs that belong to them, in every script; not
// punctuation, symbols, spaces, emoji, viramas or free combining accents.
bool isUnicodeAlphanumeric(char32_t c);

}  // namespace plyx::platform
