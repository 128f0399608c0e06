// The calls of libarchive the program makes, and those the web page's core
// writes its ZIPs with, as one table, so that the library need not be
// loaded before an archive is met: where the system loads libraries at run
// time (POSIX), libarchive and the ten or so libraries it brings are
// loaded when the first archive is read, and a run on a bare image leaves
// them out (some 2 MiB of memory); elsewhere it is linked in and the table
// holds its calls as they are.
//
// Each entry is named as the call without its "archive_" prefix, and has
// the call's own type: `la.read_new()` is archive_read_new().

#ifndef D88EXTRACT_SYSTEM_LIBARCHIVE_H_
#define D88EXTRACT_SYSTEM_LIBARCHIVE_H_

#include <archive.h>
#include <archive_entry.h>

#include <string>

namespace d88 {

#define D88_LIBARCHIVE_CALLS(X)                                                                      \
  X(entry_copy_pathname) X(entry_filetype) X(entry_free) X(entry_is_encrypted) X(entry_new)          \
  X(entry_pathname) X(entry_pathname_utf8) X(entry_pathname_w) X(entry_set_filetype)                 \
  X(entry_set_mtime) X(entry_set_perm) X(entry_set_size) X(entry_size) X(entry_size_is_set)          \
  X(entry_sparse_count) X(error_string) X(filter_bytes) X(filter_count) X(format) X(read_data)       \
  X(read_data_skip) X(read_free) X(read_header_position) X(read_new)                                 \
  X(read_next_header) X(read_open1) X(read_set_callback_data) X(read_set_options)                    \
  X(read_set_read_callback) X(read_set_seek_callback) X(read_set_skip_callback)                      \
  X(read_support_filter_bzip2) X(read_support_filter_gzip) X(read_support_filter_xz)                 \
  X(read_support_format_7zip) X(read_support_format_cab) X(read_support_format_iso9660)              \
  X(read_support_format_lha) X(read_support_format_rar) X(read_support_format_rar5)                  \
  X(read_support_format_raw) X(read_support_format_tar) X(read_support_format_zip) X(set_error)      \
  X(write_close) X(write_data)                                                                       \
  X(write_free) X(write_header) X(write_new) X(write_open) X(write_set_bytes_in_last_block)          \
  X(write_set_format_zip) X(write_set_options)                                                     \
  X(entry_hardlink) X(read_support_format_zip_seekable) X(read_support_format_zip_streamable)

struct Libarchive {
#define D88_LIBARCHIVE_ENTRY(name) decltype(&archive_##name) name;
  D88_LIBARCHIVE_CALLS(D88_LIBARCHIVE_ENTRY)
#undef D88_LIBARCHIVE_ENTRY
};

// The table of the libarchive linked into the program.
Libarchive LinkedLibarchive();

// Fills *table from the libarchive loaded from `file` (a shared library's
// name, as the system's loader finds it), which stays loaded to the end of
// the run; false with *reason set to the loader's words when it, or one of
// its calls, is missing.
bool LoadLibarchive(const char* file, Libarchive* table, std::string* reason);

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_LIBARCHIVE_H_
