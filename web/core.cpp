// The core of the web page: the C functions web/engine.js calls (see
// web/README.md). A run of one input goes
//   d88_web_begin(); d88_web_add_input(name, bytes, size);
//   d88_web_run(1)  -- d88extract --list --charset=UTF-8 -- FILE
//   d88_web_run(2)  -- d88extract --list --json --charset=UTF-8 -- FILE
//   d88_web_run(0)  -- d88extract --charset=UTF-8 -- FILE
// and after each run its exit status and the exact bytes it wrote to
// standard output and standard error can be read; after the cut, the files
// it wrote and its report (d88_web_report): what came of every file it
// meant to write, with its set and disk, and every warning and error as
// its kind in the catalog and its values. The page learns every fact from
// the JSON listing and the report, none from the text. Every dropped file
// is its own input, run on its own. Input bytes stay the caller's until
// the next d88_web_begin. ZIPs are written with the Env's libarchive
// (system/libarchive.h).
//
// Standard output and error are reopened on files of emscripten's in-memory
// file system and read back after each run: the only way to get every byte
// as written (its own console hands text over by line, as strings).

// First: limits.h, which libarchive's header brings in, has a PAGE_SIZE macro.
#include "app/run.h"
#include "modes/json_report.h"
#include "text/messages.h"

#include <emscripten.h>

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

namespace d88 {

namespace {

constexpr char STDOUT_PATH[] = "/d88extract-stdout";
constexpr char STDERR_PATH[] = "/d88extract-stderr";

bool haveInput = false;
std::string inputName;
std::vector<std::uint8_t> capturedOut;
std::vector<std::uint8_t> capturedErr;
std::string report;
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

// A run that could not be made: standard error says why, standard output
// holds nothing.
int Unrun(const std::string& why) {
  capturedOut.clear();
  capturedErr.assign(why.begin(), why.end());
  return -1;
}

}  // namespace

}  // namespace d88

using namespace d88;

extern "C" {

// Forgets the input and everything the last runs left. Returns 0.
EMSCRIPTEN_KEEPALIVE int d88_web_begin() {
  haveInput = false;
  inputName.clear();
  WebSetImage("", nullptr, 0);
  WebClearOutputs();
  capturedOut.clear();
  capturedErr.clear();
  report.clear();
  outputZip.clear();
  return 0;
}

// The dropped file: `name` in UTF-8, `size` bytes at `bytes`. The size
// comes as a double, as JavaScript has it, so that none wraps on the way;
// 0, or -1 (the file not added) when it is no whole number of bytes that
// memory could hold at `bytes`, or an input was added since the begin.
EMSCRIPTEN_KEEPALIVE int d88_web_add_input(const char* name, const std::uint8_t* bytes, double size) {
  const auto room = static_cast<double>(SIZE_MAX - reinterpret_cast<std::uintptr_t>(bytes));
  if (haveInput || !(size >= 0 && size <= room) || std::floor(size) != size) return -1;
  haveInput = true;
  inputName = name;
  WebSetImage(inputName, bytes, static_cast<std::size_t>(size));
  return 0;
}

// The runs d88_web_run makes.
enum WebRun { WEB_CUT = 0, WEB_LIST = 1, WEB_LIST_JSON = 2 };

// Runs the cut, the listing or the JSON listing of the input (WebRun); the
// exit status, or -1 when standard output or error cannot be caught
// (standard error then holds why).
EMSCRIPTEN_KEEPALIVE int d88_web_run(int run) {
  WebClearOutputs();
  outputZip.clear();
  report.clear();
  std::string error;
  if (!ReopenStandardStreams(&error)) return Unrun(error);
  Request request;
  request.mode = run == WEB_LIST ? Mode::LIST : run == WEB_LIST_JSON ? Mode::LIST_JSON : Mode::CUT;
  request.operands = {inputName};
  request.charset = "UTF-8";
  Env* env = Env::Default();
  env->Start();
  CharsetPolicy text(env, "UTF-8");
  int status;
  if (run == WEB_CUT) {
    // The cut's report, made as it watches the run (modes/json_report.h).
    // Its lines stay on standard output, where a cut without --json writes
    // them, for the page shows both streams as such a cut writes them.
    JsonReport made(Mode::CUT, false, stdout, image, cutBuffer, env, text, nullptr);
    request.watcher = &made;
    status = RunRequest(request, env, text);
    report = made.Document(status);
  } else {
    status = RunRequest(request, env, text);
  }
  env->Finish();
  std::fflush(stdout);
  std::fflush(stderr);
  if (!ReadBack(STDOUT_PATH, &capturedOut, &error) || !ReadBack(STDERR_PATH, &capturedErr, &error)) {
    return Unrun(error);
  }
  // Emptied again, so that the texts of a large run do not stay in memory twice.
  if (!ReopenStandardStreams(&error)) return Unrun(error);
  return status;
}

// The report of the last cut (docs/report.schema.json), UTF-8; "" after
// any other run.
EMSCRIPTEN_KEEPALIVE const char* d88_web_report() { return report.c_str(); }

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

// A ZIP the page lays out: begin, add each member (a UTF-8 path; the bytes
// stay the caller's until the end), end; its size, 0 on a failure.
std::vector<ZipMember> zipMembers;
EMSCRIPTEN_KEEPALIVE void d88_web_zip_begin() {
  zipMembers.clear();
  outputZip.clear();
}
EMSCRIPTEN_KEEPALIVE void d88_web_zip_add(const char* name, const std::uint8_t* bytes, double size) {
  zipMembers.push_back(ZipMember{name, bytes, static_cast<std::size_t>(size)});
}
EMSCRIPTEN_KEEPALIVE double d88_web_zip_end() {
  outputZip = MakeZip(zipMembers, true);
  zipMembers.clear();
  return static_cast<double>(outputZip.size());
}
EMSCRIPTEN_KEEPALIVE const std::uint8_t* d88_web_zip_data() { return outputZip.data(); }

}  // extern "C"
