// The core of the web page: the C functions web/engine.js calls (see
// web/README.md). A run goes
//   d88_web_begin(); d88_web_add_input(name, bytes, size)...;
//   d88_web_run(1)  -- d88extract --list --charset=UTF-8 FILE
//   d88_web_run(0)  -- d88extract --charset=UTF-8 FILE
// and after each run its exit status, the exact bytes it wrote to standard
// output and standard error, and (after the cut) the files it wrote, and a
// ZIP of them, can be read. FILE is the one input's name; several inputs
// are first packed, stored, into one ZIP in memory, FILE being
// DROPPED_ARCHIVE, so that they are read as the members of one archive.
// Input bytes stay the caller's until the next d88_web_begin. Both ZIPs
// are written with the Env's libarchive (system/libarchive.h).
//
// Standard output and error are reopened on files of emscripten's in-memory
// file system and read back after each run: the only way to get every byte
// as written (its own console hands text over by line, as strings).

// First: limits.h, which libarchive's header brings in, has a PAGE_SIZE macro.
#include "tool/command_line.h"
#include "tool/messages.h"

#include <emscripten.h>
#include <iconv.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "system/env.h"
#include "system/env_web.h"
#include "system/libarchive.h"

namespace {

constexpr char DROPPED_ARCHIVE[] = "dropped-files.zip";
constexpr char STDOUT_PATH[] = "/d88extract-stdout";
constexpr char STDERR_PATH[] = "/d88extract-stderr";

struct Input {
  std::string name;
  const std::uint8_t* bytes;
  std::size_t size;
};

std::vector<Input> inputs;
bool imageSet = false;
std::string imageName;
std::vector<std::uint8_t> capturedOut;
std::vector<std::uint8_t> capturedErr;
std::vector<std::uint8_t> outputZip;

// "d88extract: FILE: reason" for errno, as the program's own errors read.
std::string Failure(const char* file) {
  return ErrorLine(EscapeControls(file), std::strerror(errno != 0 ? errno : EIO));
}

// The whole of the file at `path` into *bytes; false with *error set.
bool ReadBack(const char* path, std::vector<std::uint8_t>* bytes, std::string* error) {
  bytes->clear();
  errno = 0;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) {
    *error = Failure(path);
    return false;
  }
  std::uint8_t chunk[4096];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bytes->insert(bytes->end(), chunk, chunk + got);
  const bool failed = std::ferror(file) != 0;
  if (failed) *error = Failure(path);
  std::fclose(file);
  return !failed;
}

// Standard output and error on their files, emptied; false with *error set.
bool ReopenStandardStreams(std::string* error) {
  std::fflush(stdout);
  std::fflush(stderr);
  errno = 0;
  if (std::freopen(STDOUT_PATH, "wb", stdout) == nullptr) {
    *error = Failure(STDOUT_PATH);
    return false;
  }
  if (std::freopen(STDERR_PATH, "wb", stderr) == nullptr) {
    *error = Failure(STDERR_PATH);
    return false;
  }
  return true;
}

// A name as the program will read it back from the ZIP, which takes its
// names as Shift_JIS: so they are stored, with musl's '*' for a character
// Shift_JIS lacks (UTF-8 bytes would read as other characters); as given
// when they are not UTF-8 at all.
std::string StoredName(const std::string& utf8) {
  iconv_t converter = iconv_open("SHIFT_JIS", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return utf8;
  std::string converted(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t inLeft = utf8.size();
  char* out = converted.data();
  std::size_t outLeft = converted.size();
  const std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  if (result == static_cast<std::size_t>(-1) || inLeft != 0) return utf8;
  converted.resize(converted.size() - outLeft);
  return converted;
}

la_ssize_t AppendToVector(struct archive*, void* data, const void* buffer, std::size_t size) {
  auto* bytes = static_cast<std::vector<std::uint8_t>*>(data);
  const auto* from = static_cast<const std::uint8_t*>(buffer);
  bytes->insert(bytes->end(), from, from + size);
  return static_cast<la_ssize_t>(size);
}

struct ZipMember {
  std::string name;
  const std::uint8_t* bytes;
  std::size_t size;
};

// A ZIP of `members` in memory, written with the Env's libarchive; empty
// when libarchive fails.
std::vector<std::uint8_t> MakeZip(const std::vector<ZipMember>& members, bool deflate) {
  std::vector<std::uint8_t> zip;
  std::string reason;
  const Libarchive* la = Env::Default()->ArchiveLibrary(&reason);
  if (la == nullptr) return zip;
  struct archive* writer = la->write_new();
  if (writer == nullptr) return zip;
  bool ok = la->write_set_format_zip(writer) == ARCHIVE_OK &&
            la->write_set_options(writer, deflate ? "zip:compression=deflate" : "zip:compression=store") ==
                ARCHIVE_OK &&
            la->write_set_bytes_in_last_block(writer, 1) == ARCHIVE_OK &&
            la->write_open(writer, &zip, nullptr, AppendToVector, nullptr) == ARCHIVE_OK;
  const std::time_t now = std::time(nullptr);
  for (const ZipMember& member : members) {
    if (!ok) break;
    struct archive_entry* entry = la->entry_new();
    if (entry == nullptr) {
      ok = false;
      break;
    }
    la->entry_copy_pathname(entry, member.name.c_str());
    la->entry_set_filetype(entry, AE_IFREG);
    la->entry_set_perm(entry, 0644);
    la->entry_set_size(entry, static_cast<la_int64_t>(member.size));
    la->entry_set_mtime(entry, now, 0);
    ok = la->write_header(writer, entry) == ARCHIVE_OK &&
         (member.size == 0 ||
          la->write_data(writer, member.bytes, member.size) == static_cast<la_ssize_t>(member.size));
    la->entry_free(entry);
  }
  ok = la->write_close(writer) == ARCHIVE_OK && ok;
  la->write_free(writer);
  if (!ok) zip.clear();
  return zip;
}

// Hands the inputs to the system layer, once per begin; false, with *error
// set, when several could not be packed into one archive (never read as
// an empty image that holds nothing).
bool SetImage(std::string* error) {
  if (imageSet) return true;
  if (inputs.size() == 1) {
    imageName = inputs[0].name;
    WebSetImage(imageName, inputs[0].bytes, inputs[0].size);
    imageSet = true;
    return true;
  }
  std::vector<ZipMember> members;
  for (const Input& input : inputs) members.push_back(ZipMember{StoredName(input.name), input.bytes, input.size});
  imageName = DROPPED_ARCHIVE;
  std::vector<std::uint8_t> zip = MakeZip(members, false);
  if (!members.empty() && zip.empty()) {
    *error = ErrorLine(DROPPED_ARCHIVE, DROPPED_FILES_NOT_PACKED);
    return false;
  }
  WebSetImage(imageName, std::move(zip));
  imageSet = true;
  return true;
}

// A run that could not be made: standard error says why, standard output
// holds nothing.
int Unrun(const std::string& why) {
  capturedOut.clear();
  capturedErr.assign(why.begin(), why.end());
  return -1;
}

}  // namespace

extern "C" {

// Forgets the inputs and everything the last runs left. Returns 0.
EMSCRIPTEN_KEEPALIVE int d88_web_begin() {
  inputs.clear();
  imageSet = false;
  WebSetImage("", nullptr, 0);
  WebClearOutputs();
  capturedOut.clear();
  capturedErr.clear();
  outputZip.clear();
  return 0;
}

// One dropped file: `name` in UTF-8, `size` bytes at `bytes`. The size
// comes as a double, as JavaScript has it, so that none wraps on the way;
// 0, or -1 (the file not added) when it is no whole number of bytes that
// memory could hold at `bytes`.
EMSCRIPTEN_KEEPALIVE int d88_web_add_input(const char* name, const std::uint8_t* bytes, double size) {
  const auto room = static_cast<double>(SIZE_MAX - reinterpret_cast<std::uintptr_t>(bytes));
  if (!(size >= 0 && size <= room) || std::floor(size) != size) return -1;
  inputs.push_back(Input{name, bytes, static_cast<std::size_t>(size)});
  imageSet = false;
  return 0;
}

// Runs the listing (list != 0) or the cut of the inputs; the exit status,
// or -1 when standard output or error cannot be caught, or several inputs
// cannot be packed into one (standard error then holds why).
EMSCRIPTEN_KEEPALIVE int d88_web_run(int list) {
  WebClearOutputs();
  outputZip.clear();
  std::string error;
  if (!SetImage(&error)) return Unrun(error);
  if (!ReopenStandardStreams(&error)) return Unrun(error);
  std::string program = PROGRAM_NAME;
  std::string listOption = "--list";
  std::string charset = "--charset=UTF-8";
  std::string endOfOptions = "--";
  std::string file = imageName;
  std::vector<char*> argv{program.data()};
  if (list) argv.push_back(listOption.data());
  argv.push_back(charset.data());
  // A dropped file may be named like an option.
  argv.push_back(endOfOptions.data());
  argv.push_back(file.data());
  argv.push_back(nullptr);
  const int status = RunCommandLine(static_cast<int>(argv.size()) - 1, argv.data(), Env::Default());
  std::fflush(stdout);
  std::fflush(stderr);
  if (!ReadBack(STDOUT_PATH, &capturedOut, &error) || !ReadBack(STDERR_PATH, &capturedErr, &error)) {
    return Unrun(error);
  }
  // Emptied again, so that the texts of a large run do not stay in memory twice.
  if (!ReopenStandardStreams(&error)) return Unrun(error);
  return status;
}

// Sizes are doubles, as JavaScript reads them: an int could wrap.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* d88_web_stdout() { return capturedOut.data(); }
EMSCRIPTEN_KEEPALIVE double d88_web_stdout_size() { return static_cast<double>(capturedOut.size()); }
EMSCRIPTEN_KEEPALIVE const std::uint8_t* d88_web_stderr() { return capturedErr.data(); }
EMSCRIPTEN_KEEPALIVE double d88_web_stderr_size() { return static_cast<double>(capturedErr.size()); }

// The files the last run wrote; 0 <= i < d88_web_output_count().
EMSCRIPTEN_KEEPALIVE int d88_web_output_count() { return static_cast<int>(WebOutputCount()); }
EMSCRIPTEN_KEEPALIVE const char* d88_web_output_name(int i) {
  return WebOutputName(static_cast<std::size_t>(i)).c_str();
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* d88_web_output_data(int i) {
  return WebOutputBytes(static_cast<std::size_t>(i)).data();
}
EMSCRIPTEN_KEEPALIVE double d88_web_output_size(int i) {
  return static_cast<double>(WebOutputBytes(static_cast<std::size_t>(i)).size());
}

// Packs those files, deflated, into one ZIP; its size (0 on a failure).
EMSCRIPTEN_KEEPALIVE double d88_web_zip() {
  std::vector<ZipMember> members;
  for (std::size_t i = 0; i < WebOutputCount(); ++i) {
    members.push_back(ZipMember{WebOutputName(i), WebOutputBytes(i).data(), WebOutputBytes(i).size()});
  }
  outputZip = MakeZip(members, true);
  return static_cast<double>(outputZip.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* d88_web_zip_data() { return outputZip.data(); }

}  // extern "C"
