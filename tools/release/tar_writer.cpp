/*
 * Lists everything under a folder, sorts it, and streams each entry through libarchive into a
 * gzip-compressed tar. The output goes to a descriptor owned by an AtomicFileWriter, which is
 * committed only after every entry was written and the archive closed without error. The first
 * entry that fails ends the loop.
 */
#include "tools/release/tar_writer.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "core/private_file.hpp"
#include "core/try.hpp"
#include "tools/release/file_io.hpp"
#include "tools/release/progress.hpp"

namespace plyx::release {
namespace fs = std::filesystem;
namespace {

// These deleters let unique_ptr release libarchive's objects on the early returns.
struct ArchiveCloser {
  void operator()(archive* a) const { archive_write_free(a); }
};
struct EntryFreer {
  void operator()(archive_entry* e) const { archive_entry_free(e); }
};

ToolResult<void> writeEntry(archive* out, const fs::path& source, const std::string& name) {
  struct stat info {};
  // lstat looks at a link itself, so a symbolic link is refused below instead of being followed to
  // content outside the folder.
  if (::lstat(source.c_str(), &info) != 0) return toolFailure("cannot read " + source.string());
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode))
    return toolFailure("a bundle holds only files and folders: " + source.string());
  std::unique_ptr<archive_entry, EntryFreer> entry(archive_entry_new());
  // Copies size, times, mode and owner first; the setters below then replace owner and
  // permissions, so they have to come after it.
  archive_entry_copy_stat(entry.get(), &info);
  archive_entry_set_pathname(entry.get(), name.c_str());
  archive_entry_set_uid(entry.get(), 0);
  archive_entry_set_gid(entry.get(), 0);
  archive_entry_set_uname(entry.get(), "root");
  archive_entry_set_gname(entry.get(), "root");
  // The mask drops write access for group and others and the set-id and sticky bits: 0664 becomes
  // 0644, and 04755 becomes 0755.
  archive_entry_set_perm(entry.get(), info.st_mode & 0755);
  if (archive_write_header(out, entry.get()) != ARCHIVE_OK)
    return toolFailure("cannot write the package: " + std::string(archive_error_string(out)));
  if (S_ISREG(info.st_mode)) {
    const std::string content = PLYX_TRY(readFile(source));
    // The header has already announced the size taken from lstat, so a count that differs from the
    // content read is a failure. Folders have a header and no data.
    if (archive_write_data(out, content.data(), content.size()) != static_cast<la_ssize_t>(content.size()))
      return toolFailure("cannot write the package: " + std::string(archive_error_string(out)));
  }
  return {};
}

}  // namespace

ToolResult<void> packFolder(const fs::path& folder, std::string_view topFolderName, const fs::path& archivePath) {
  std::vector<fs::path> paths;
  std::error_code error;
  // On an error, increment turns the iterator into the end iterator, so the loop stops and the
  // error is reported after it.
  for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    paths.push_back(it->path());
  if (error) return toolFailure("cannot list " + folder.string() + ": " + error.message());
  // Makes the order independent of how the file system lists folders. Paths compare element by
  // element, so a folder precedes its contents, and "a/b" comes before "a-b".
  std::sort(paths.begin(), paths.end());
  // Counts regular files only, matching the advance calls below.
  std::uintmax_t total = 0;
  for (const auto& path : paths)
    if (fs::is_regular_file(fs::symlink_status(path))) total += fs::file_size(path, error);
  Progress progress("packing " + archivePath.filename().string(), total);

  std::unique_ptr<archive, ArchiveCloser> out(archive_write_new());
  archive_write_add_filter_gzip(out.get());
  // Uses plain ustar headers unless an entry needs the pax extensions, such as for a very long
  // name.
  archive_write_set_format_pax_restricted(out.get());
  auto file = AtomicFileWriter::create(archivePath, 0644);
  if (!file) return toolFailure(file.error().message);
  if (archive_write_open_fd(out.get(), file->fd()) != ARCHIVE_OK)
    return toolFailure("cannot write " + archivePath.string() + ": " + archive_error_string(out.get()));
  const std::string top(topFolderName);
  // The top folder gets its own entry first, since the recursive listing does not include the
  // folder it starts from.
  auto written = writeEntry(out.get(), folder, top + "/");
  for (const auto& path : paths) {
    if (!written) break;
    // With folder "/b" and top "app", "/b/lib/x.so" is stored as "app/lib/x.so". Folder names get
    // a trailing slash.
    std::string name = top + "/" + fs::relative(path, folder).generic_string();
    if (fs::is_directory(path)) name += "/";
    written = writeEntry(out.get(), path, name);
    if (fs::is_regular_file(fs::symlink_status(path))) progress.advance(fs::file_size(path, error));
  }
  // Closing the archive flushes its last blocks into the descriptor, which stays open.
  const bool closed = archive_write_close(out.get()) == ARCHIVE_OK;
  if (!written) return written;
  if (!closed) return toolFailure("cannot write " + archivePath.string() + ": " + archive_error_string(out.get()));
  // Has to stay last: a commit before the close would publish an archive without its final blocks.
  if (auto committed = file->commit(); !committed) return toolFailure(committed.error().message);
  return {};
}

}  // namespace plyx::release
