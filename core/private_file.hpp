#pragma once
// Files in folders other local users may also reach. Writes go through a
// temporary name that nobody else can have prepared (a new random name,
// created exclusively, never through a link), with the final mode checked
// before any data goes in; reads of the shell's own files refuse anything but
// a small regular file, so a FIFO, a device or a huge file planted at the
// name never hangs or floods the reader.

#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.hpp"

namespace plyx {

// A file being written under a temporary sibling name of its target; commit()
// renames it into place, and a writer that is never committed removes it.
class AtomicFileWriter {
 public:
  static Result<AtomicFileWriter> create(const std::filesystem::path& target, mode_t mode);
  AtomicFileWriter(AtomicFileWriter&& other) noexcept;
  AtomicFileWriter& operator=(AtomicFileWriter&&) = delete;
  ~AtomicFileWriter();

  Result<void> write(std::string_view bytes);
  // The open descriptor, for writers that take one (the file is still only ours).
  int fd() const { return fd_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }
  // Flushes the data, renames the file over its target and flushes the folder.
  Result<void> commit();

 private:
  AtomicFileWriter(std::filesystem::path target, std::filesystem::path temporary, int fd)
      : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd) {}
  Result<void> failure(int error) const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  int fd_ = -1;
};

Result<void> writeFileAtomically(const std::filesystem::path& target, std::string_view bytes, mode_t mode);

// Reads a file the shell keeps in its own folders: at most `maxBytes`, a
// regular file only (opened without blocking, so a FIFO cannot stall us).
Result<std::string> readSmallRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

// The same for a file in a folder other users may write to: a link at the
// name is refused, and the file must belong to us.
Result<std::string> readOwnSmallRegularFile(const std::filesystem::path& path, std::size_t maxBytes);

}  // namespace plyx
