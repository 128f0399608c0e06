// What the program needs from the system it runs on, one implementation per
// system (platform_posix.cpp, platform_windows.cpp; the build compiles one).
// The reader, the walk, the plans and the listing above this line are the
// same everywhere.
//
// Nothing here prints. Failures come back as errno values or as a reason in
// the system's words, for the caller to report as "d88extract: NAME: reason".
// Single-threaded, apart from the interrupt cleanup, which may run at any
// moment of a ReplaceFile call.

#ifndef D88EXTRACT_TOOL_PLATFORM_H_
#define D88EXTRACT_TOOL_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Which file an open image is, so that no output ever replaces it.
struct FileIdentity {
  bool known = false;
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
};

struct OpenedImage {
  std::FILE* stream = nullptr;  // binary, seekable; nullptr when not opened
  FileIdentity identity;
  std::string reason;  // why it was not opened, when stream is nullptr
};

// Called once at the start of the program: holds closed standard streams
// open (so that no output file takes their place), sets up the locale's
// character type and the cleanup of ReplaceFile's temporaries on interrupts.
void StartPlatform();

// Opens the image named on the command line; "-" is standard input. Regular
// files and block devices are read in place; a pipe, FIFO or socket is read
// once, in full, into an unnamed temporary file that is read instead (and
// refused when longer than 2^31 - 1 bytes); a directory or character device
// is refused.
OpenedImage OpenImageFile(const char* path);

// True when the entry `name` of the working folder, itself and not what a
// symbolic link there points at, is the file `identity` names.
bool IsSameFile(const char* name, const FileIdentity& identity);

// Replaces the file `name` in the working folder with `size` bytes of `data`,
// all or nothing: the bytes go to a temporary file in the same folder, which
// is then renamed over the name. A failure at any step, or an interrupt,
// leaves no temporary behind and whatever stood at the name intact. A
// symbolic link at the name is replaced, never followed. The new file gets
// the permissions of a plain create. Returns 0, or the errno value of the
// step that failed.
// REQUIRES: name is a plain name of at most 32 bytes, with no folder part.
int ReplaceFile(const char* name, const void* data, std::size_t size);

// Makes `dir` the working folder; 0, or the errno value.
int ChangeDirectory(const char* dir);

// Writes one of the program's Shift_JIS lines to `stream`: the bytes as they
// are, except where the stream is shown as text in another encoding (a UTF-8
// terminal, a Windows console), which then gets the same text in its own.
void WriteShiftJisLine(std::FILE* stream, const char* line);

// A disk name's bytes (Shift_JIS, as a rule) as text for the listing: in
// UTF-8 when the locale's character set is UTF-8, else printable ASCII as
// is; every byte that does not convert as \xNN.
std::string DiskNameText(const std::uint8_t* bytes, std::size_t size);

#endif  // D88EXTRACT_TOOL_PLATFORM_H_
