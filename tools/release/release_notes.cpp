/*
 * Parses plain-text notes into paragraph and list blocks, then renders them as AppStream markup or
 * as wrapped changelog lines. Both renderers go through blocksOf, so the two forms agree on where
 * an entry starts and ends. Whitespace is collapsed while parsing; escaping is left to the markup
 * side.
 */
#include "tools/release/release_notes.hpp"

#include <sstream>

namespace plyx::release {
namespace {

// Whoever pushes a block must give it an item at once: front() and back() are called on items
// unchecked.
struct Block {
  bool list = false;
  std::vector<std::string> items;  // a paragraph is one item
};

std::string collapsedSpaces(std::string_view text) {
  std::string result;
  std::istringstream words{std::string(text)};
  for (std::string word; words >> word;) result += (result.empty() ? "" : " ") + word;
  return result;
}

bool isListLine(std::string_view line) {
  const auto start = line.find_first_not_of(' ');
  // The size test guards line[start + 1], so a lone "-" counts as text.
  return start != std::string_view::npos && line.size() > start + 1 && (line[start] == '-' || line[start] == '*') &&
         line[start + 1] == ' ';
}

std::vector<Block> blocksOf(std::string_view notes) {
  std::vector<Block> blocks;
  bool inBlock = false;
  std::istringstream lines{std::string(notes)};
  for (std::string line; std::getline(lines, line);) {
    if (collapsedSpaces(line).empty()) {
      inBlock = false;
      continue;
    }
    if (isListLine(line)) {
      // A list directly after a paragraph opens its own block, while a blank line between two
      // entries splits them into two lists.
      if (!inBlock || !blocks.back().list) blocks.push_back(Block{true, {}});
      blocks.back().items.push_back(collapsedSpaces(line.substr(line.find_first_not_of(' ') + 2)));
    } else if (inBlock) {
      blocks.back().items.back() += " " + collapsedSpaces(line);  // a paragraph or list entry continued
    } else {
      blocks.push_back(Block{false, {collapsedSpaces(line)}});
    }
    inBlock = true;
  }
  return blocks;
}

std::string xmlEscaped(std::string_view text) {
  std::string result;
  for (const char c : text) {
    switch (c) {
      // Works one character at a time, so the "&" of an entity just written is not escaped again.
      case '&': result += "&amp;"; break;
      case '<': result += "&lt;"; break;
      case '>': result += "&gt;"; break;
      default: result += c;
    }
  }
  return result;
}

}  // namespace

std::string notesAsAppStream(std::string_view notes) {
  std::string markup;
  for (const auto& block : blocksOf(notes)) {
    if (!block.list) {
      markup += "<p>" + xmlEscaped(block.items.front()) + "</p>\n";
      continue;
    }
    markup += "<ul>\n";
    for (const auto& item : block.items) markup += "<li>" + xmlEscaped(item) + "</li>\n";
    markup += "</ul>\n";
  }
  return markup;
}

std::vector<std::string> notesAsChangelogLines(std::string_view notes) {
  std::vector<std::string> lines;
  for (const auto& block : blocksOf(notes)) {
    for (const auto& item : block.items) {
      std::string line = "  *";
      std::istringstream words(item);
      for (std::string word; words >> word;) {
        // The second condition keeps a word too long for any line beside its marker instead of
        // leaving an empty line: a fresh line has 3 characters, so a 74-character word just fits
        // (3 + 1 + 74 = 78) and a 75-character one overflows. Sizes are bytes, so non-ASCII text
        // wraps earlier.
        if (line.size() + 1 + word.size() > 78 && line.size() > 4) {
          lines.push_back(line);
          line = "   ";
        }
        line += " " + word;
      }
      lines.push_back(line);
    }
  }
  return lines;
}

}  // namespace plyx::release
