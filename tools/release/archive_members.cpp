/*
 * Goes through an archive in memory with libarchive and collects either chosen members' contents
 * or just member names. Both public functions rely on walk, which asks one callback whether a
 * member's content is wanted and passes that content to a second. An error at any point ends the
 * walk, and the caller gets the error instead of what was gathered so far.
 */
#include "tools/release/archive_members.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <functional>
#include <memory>

#include "core/try.hpp"

namespace plyx::release {
namespace {

// Lets unique_ptr release the reader on each early return in walk.
struct ReaderFreer {
  void operator()(archive* a) const { archive_read_free(a); }
};

// Drops a single leading "./", so "./control" and "control" compare equal. An entry without a
// readable path gets an empty name.
std::string memberName(archive_entry* entry) {
  std::string name = archive_entry_pathname(entry) ? archive_entry_pathname(entry) : "";
  if (name.starts_with("./")) name.erase(0, 2);
  return name;
}

// Walks the members; `visit` returns whether to read the member's content.
ToolResult<void> walk(std::string_view bytes, const std::function<bool(const std::string&)>& wants,
                      const std::function<void(const std::string&, std::string)>& take) {
  std::unique_ptr<archive, ReaderFreer> reader(archive_read_new());
  archive_read_support_filter_all(reader.get());
  archive_read_support_format_all(reader.get());
  // libarchive reads from this buffer during the whole walk and does not copy it first, so the
  // bytes must stay alive until the reader is freed.
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return toolFailure(std::string("not a readable archive: ") + archive_error_string(reader.get()));
  archive_entry* entry = nullptr;
  int status;
  while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK) {
    const std::string name = memberName(entry);
    // Unread content needs no handling here: reading the next header skips over it.
    if (!wants(name)) continue;
    std::string content;
    char buffer[65536];
    // Signed, because zero marks the end of the member and a negative value an error.
    la_ssize_t n;
    while ((n = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) content.append(buffer, static_cast<std::size_t>(n));
    if (n < 0) return toolFailure(std::string("damaged archive: ") + archive_error_string(reader.get()));
    take(name, std::move(content));
  }
  // The loop stops at any status but ARCHIVE_OK, so only ARCHIVE_EOF proves that the whole archive
  // was seen.
  if (status != ARCHIVE_EOF) return toolFailure(std::string("damaged archive: ") + archive_error_string(reader.get()));
  return {};
}

}  // namespace

ToolResult<std::map<std::string, std::string>> readArchiveMembers(std::string_view archiveBytes,
                                                                  const std::set<std::string>& wanted) {
  std::map<std::string, std::string> found;
  // If a name occurs twice, the later member's content replaces the earlier one. A wanted name
  // that the archive lacks is simply absent from the map, so the caller has to check for it.
  PLYX_TRY(walk(
      archiveBytes, [&](const std::string& name) { return wanted.contains(name); },
      [&](const std::string& name, std::string content) { found[name] = std::move(content); }));
  return found;
}

ToolResult<std::set<std::string>> archiveMemberNames(std::string_view archiveBytes, std::string_view prefix) {
  std::set<std::string> names;
  PLYX_TRY(walk(
      archiveBytes,
      [&](const std::string& name) {
        // The names are collected in the question itself. Answering false keeps walk from reading
        // any content, so the second callback stays empty.
        if (name.starts_with(prefix)) names.insert(name);
        return false;
      },
      [](const std::string&, std::string) {}));
  return names;
}

}  // namespace plyx::release
