#pragma once
// The release notes (plain text: paragraphs split by blank lines, and lists
// whose lines start with "- " or "* ") in the forms the packages carry them:
// the AppStream release description and the Debian changelog's entries.

#include <string>
#include <string_view>
#include <vector>

namespace plyx::release {

// <p> and <ul><li> markup, XML-escaped, one element per line.
std::string notesAsAppStream(std::string_view notes);

// One changelog item per paragraph or list entry, wrapped at 78 columns:
// "  * first line" and "    continued".
std::vector<std::string> notesAsChangelogLines(std::string_view notes);

}  // namespace plyx::release
