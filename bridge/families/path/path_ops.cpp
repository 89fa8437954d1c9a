/*
 * Works on paths as text and never touches the file system, so symbolic links are not followed and
 * nothing needs to exist. A path is first split into components; normalising, joining and
 * resolving then replay these through a Builder that applies the root and "..", while dirname,
 * extname and basename look at the last component. Components are views into the caller's text,
 * which must outlive them.
 */
#include "bridge/families/path/path_ops.hpp"

#include <optional>

#include "core/try.hpp"

namespace plyx::bridge::path {
namespace {

bool endsWithSeparator(std::string_view text) { return text.ends_with('/') || text.ends_with('\\'); }

// Components being built into a path: the root flag and the names.
struct Builder {
  bool root = false;
  std::vector<std::string_view> names;

  // A ".." with no name left to remove is dropped, so "/../a" gives "/a" and "../a" gives "a".
  void apply(const Component& component) {
    switch (component.kind) {
      case ComponentKind::Root: root = true, names.clear(); break;
      case ComponentKind::CurrentDir: break;
      case ComponentKind::ParentDir:
        if (!names.empty()) names.pop_back();
        break;
      case ComponentKind::Normal: names.push_back(component.text); break;
    }
  }
  std::string text() const {
    std::string out = root ? "/" : "";
    for (const auto name : names) {
      if (!out.empty() && !endsWithSeparator(out)) out += '/';
      out += name;
    }
    return out;
  }
};

// The last component when it is a name: nothing for "", "/", "." or a path ending in "..".
std::optional<std::string_view> fileName(std::string_view path) {
  const auto parts = components(path);
  if (parts.empty() || parts.back().kind != ComponentKind::Normal) return std::nullopt;
  return parts.back().text;
}

}  // namespace

// Splits "/a/./b//" into the root, "a" and "b". An empty path gives no components.
std::vector<Component> components(std::string_view path) {
  std::vector<Component> out;
  std::size_t at = 0;
  if (path.starts_with('/')) {
    out.push_back({ComponentKind::Root, path.substr(0, 1)});
    at = 1;
  }
  bool first = true;
  // `at` may equal the size after a trailing separator, where substr still yields an empty part;
  // one past that ends the loop.
  while (at <= path.size()) {
    const auto end = std::min(path.find('/', at), path.size());
    const auto part = path.substr(at, end - at);
    if (part == "..")
      out.push_back({ComponentKind::ParentDir, part});
    else if (part == ".") {
      if (first && out.empty()) out.push_back({ComponentKind::CurrentDir, part});
    } else if (!part.empty())
      out.push_back({ComponentKind::Normal, part});
    first = false;
    at = end + 1;
  }
  return out;
}

std::string normalizeLexically(std::string_view path) {
  Builder builder;
  for (const auto& component : components(path)) builder.apply(component);
  return builder.text();
}

// Pieces are glued before normalising, so an absolute piece does not restart the path as it does
// in resolve: "a" and "/b" give "a/b". An empty list gives ".".
std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& each : paths) {
    joined += each;
    if (!each.empty() && !endsWithSeparator(each)) joined += '/';
  }
  auto normal = normalizeLexically(joined);
  return normal.empty() ? "." : normal;
}

std::string normalize(std::string_view path) {
  auto normal = normalizeLexically(path);
  if (normal.empty() && path == "..") return "..";
  if (normal.empty() && path == ".") return ".";
  // A trailing separator of the path is kept, even after a name that itself
  // ends in a backslash (a plain character here); but it never turns an empty
  // result into the root ("a/../" must not become "/") nor doubles the root's
  // own "/" ("//" may name another place than "/").
  if (!normal.empty() && normal != "/" && endsWithSeparator(path)) normal += '/';
  return normal;
}

// Nothing is normalised here: ".." stays in the text, and an empty tail leaves a base such as "/a"
// as "/a/".
std::string push(std::string base, std::string_view tail) {
  if (isAbsolute(tail)) return std::string(tail);
  if (!base.empty() && !base.ends_with('/')) base += '/';
  base += tail;
  return base;
}

// With "/home/u" as current directory, the list "a", "/b", "../c" goes through "/home/u/a" and
// "/b" to "/b/../c", and ends as "/c".
Result<std::string> resolve(const std::vector<std::string>& paths, const Result<std::string>& currentDirectory) {
  std::string whole = PLYX_TRY(currentDirectory);
  for (const auto& each : paths) whole = push(std::move(whole), each);
  Builder builder;
  for (const auto& component : components(whole)) builder.apply(component);
  return builder.text();
}

// Drops the last component without applying "..", so "a/.." gives "a". A single name gives an
// empty string, while "/a" gives "/".
Result<std::string> dirname(std::string_view path) {
  auto parts = components(path);
  if (parts.empty() || (parts.size() == 1 && parts[0].kind == ComponentKind::Root))
    return fail("path does not have a parent");
  parts.pop_back();
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty() && !out.ends_with('/')) out += '/';
    out += part.text;
  }
  return out;
}

// The last dot counts: "a.tar.gz" gives "gz" and "a." gives an empty extension. A name whose only
// dot comes first, like ".profile", has none.
Result<std::string> extname(std::string_view path) {
  const auto name = fileName(path);
  const auto dot = name ? name->rfind('.') : std::string_view::npos;
  if (dot == std::string_view::npos || dot == 0) return fail("path does not have an extension");
  return std::string(name->substr(dot + 1));
}

// `ext` is matched as plain text, dot included: "a.txt" loses ".txt" to give "a", but with "txt"
// gives "a.". A null or empty `ext` leaves the name whole.
Result<std::string> basename(std::string_view path, const std::string* ext) {
  const auto name = fileName(path);
  if (!name) return fail("path does not have a basename");
  if (ext && name->ends_with(*ext)) return std::string(name->substr(0, name->size() - ext->size()));
  return std::string(*name);
}

bool isAbsolute(std::string_view path) { return path.starts_with('/'); }

}  // namespace plyx::bridge::path
