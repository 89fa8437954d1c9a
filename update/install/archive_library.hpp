#pragma once
// libarchive, loaded when a package is first unpacked instead of with the
// shell: nothing else in the shell needs it, and every library loaded at start
// lengthens the dynamic loader's work before the window shows. Programs that
// link it themselves (the release tool) get the copy they already have.

#include <archive.h>
#include <archive_entry.h>

#include "update/update_error.hpp"

namespace plyx::update {

// The libarchive functions the package reader calls, under their own names.
#define PLYX_ARCHIVE_FUNCTIONS(X)                                                                            \
  X(archive_read_new) X(archive_read_support_format_tar) X(archive_read_open) X(archive_read_next_header)    \
  X(archive_read_data_block) X(archive_read_free) X(archive_error_string) X(archive_entry_pathname)          \
  X(archive_entry_pathname_utf8) X(archive_entry_perm) X(archive_entry_filetype) X(archive_entry_hardlink)  \
  X(archive_entry_symlink) X(archive_entry_mtime_is_set) X(archive_entry_mtime) X(archive_entry_mtime_nsec)

struct ArchiveLibrary {
#define PLYX_ARCHIVE_MEMBER(name) decltype(&::name) name;
  PLYX_ARCHIVE_FUNCTIONS(PLYX_ARCHIVE_MEMBER)
#undef PLYX_ARCHIVE_MEMBER
};

// The library's soname, the one the headers were built against.
inline constexpr const char* archiveLibraryName = "libarchive.so.13";

// Loads the library on first use and keeps it; a failed load is tried again
// next time. Fails with the input/output error, naming the library and what
// the loader could not find.
UpdateResult<const ArchiveLibrary*> archiveLibrary();

}  // namespace plyx::update
