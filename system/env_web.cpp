// The system layer in a web page (emscripten): no file system. The image is
// the bytes the page handed in, read where they lie in memory; outputs go
// into a list of name and bytes that the page turns into downloads; spool
// files are growing buffers, up to 512 MiB. Shift_JIS text is decoded by the
// browser's TextDecoder, as code page 932 (0x5C stays a backslash), and
// musl's iconv converts onward where UTF-8 is not the aim.
//
// The page's core (web/core.cpp) reaches this layer through
// system/env_web.h; the program above sees only Env. While a source is
// read, Module.onProgress(done, total) is told how far into the image the
// reader has come, in bytes, some 64 times per image.

#include <emscripten.h>
#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "system/env.h"
#include "system/env_web.h"
#include "system/iconv_converter.h"
#include "system/libarchive.h"
#include "system/shift_jis.h"

namespace d88 {

// One Shift_JIS character (code page 932, as the browser's decoder has it)
// into UTF-8 at `out`; its length, or -1 when the bytes are no character or
// `capacity` is too small.
EM_JS(int, d88_web_decode_shift_jis, (const std::uint8_t* bytes, int size, char* out, int capacity), {
  try {
    if (!globalThis.d88ShiftJisDecoder) {
      globalThis.d88ShiftJisDecoder = new TextDecoder('shift_jis', {fatal: true});
      globalThis.d88Utf8Encoder = new TextEncoder();
    }
    const text = globalThis.d88ShiftJisDecoder.decode(HEAPU8.slice(bytes, bytes + size));
    const utf8 = globalThis.d88Utf8Encoder.encode(text);
    if (utf8.length > capacity) return -1;
    HEAPU8.set(utf8, out);
    return utf8.length;
  } catch (e) {
    return -1;
  }
});

// The page may run without an onProgress; nothing is told then.
EM_JS(void, d88_web_progress, (double done, double total), {
  if (Module['onProgress']) Module['onProgress'](done, total);
});

namespace {

struct WebImage {
  std::string name;
  const std::uint8_t* bytes = nullptr;  // the page's, or `owned`'s
  std::size_t size = 0;
  std::vector<std::uint8_t> owned;
};

struct WebOutput {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

WebImage theImage;
std::vector<WebOutput> theOutputs;

// The page's directories, in memory: each made one by its path from the
// top ("game", "game/2"), and the working directory among them ("" for the
// top). An output's name is its path from the top, so that a run that
// never changes directory names its files as before.
std::vector<std::string> theDirectories;
std::string theWorkingDirectory;

// `path` as a path from the top: "/" starts at the top, "." and ".." are
// taken away.
std::string FromTop(const std::string& path) {
  std::vector<std::string> parts;
  std::string full = path.empty() || path[0] != '/' ? theWorkingDirectory + "/" + path : path;
  for (std::size_t start = 0; start <= full.size();) {
    std::size_t end = full.find('/', start);
    if (end == std::string::npos) end = full.size();
    const std::string part = full.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string joined;
  for (const std::string& part : parts) joined += (joined.empty() ? "" : "/") + part;
  return joined;
}

// A directory outputs go into, by its path from the top.
class WebDirectory : public Directory {
 public:
  explicit WebDirectory(std::string fromTop) : fromTop_(std::move(fromTop)) {}
  const std::string& fromTop() const { return fromTop_; }

 private:
  std::string fromTop_;
};

// `name` in the directory `at` (nullptr: the working directory), as a path.
std::string In(const Directory* at, const char* name) {
  return at == nullptr ? std::string(name) : "/" + static_cast<const WebDirectory*>(at)->fromTop() + "/" + name;
}

bool IsWebDirectory(const std::string& fromTop) {
  return fromTop.empty() || std::find(theDirectories.begin(), theDirectories.end(), fromTop) != theDirectories.end();
}

// The image's bytes in place, with progress told as the reader moves on.
class WebImageSource : public Source {
 public:
  WebImageSource(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {
    d88_web_progress(0, static_cast<double>(size_));
  }
  ~WebImageSource() override { d88_web_progress(static_cast<double>(size_), static_cast<double>(size_)); }
  WebImageSource(const WebImageSource&) = delete;
  WebImageSource& operator=(const WebImageSource&) = delete;

  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override {
    const auto total = static_cast<std::int64_t>(size_);
    if (offset >= total || size <= 0) return 0;
    const std::int64_t count = std::min<std::int64_t>(size, total - offset);
    std::memcpy(out, bytes_ + offset, static_cast<std::size_t>(count));
    // Every 1/64 of the way, not every read: each report is a message to
    // the page.
    const std::int64_t end = offset + count;
    if (end - told_ >= (total + 63) / 64) {
      told_ = end;
      d88_web_progress(static_cast<double>(end), static_cast<double>(total));
    }
    return static_cast<std::int32_t>(count);
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(size_); }
  int Error() const override { return 0; }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::int64_t told_ = 0;
};

class WebSpool : public SpoolFile {
 public:
  // The most a spool holds: the page's memory ends at 2 GiB, a vector that
  // grows holds its old and new buffers at once, and one that cannot grow
  // would end the core, not fail the call.
  static constexpr std::size_t CAPACITY = std::size_t{512} << 20;

  int Append(const void* data, std::size_t size) override {
    if (size > CAPACITY - bytes_.size()) return ENOMEM;
    if (bytes_.size() + size > bytes_.capacity()) {
      bytes_.reserve(std::min(CAPACITY, std::max(bytes_.size() + size, 2 * bytes_.capacity())));
    }
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
    return 0;
  }
  std::int32_t Read(std::int64_t offset, void* out, std::int32_t size) override {
    const auto total = static_cast<std::int64_t>(bytes_.size());
    if (offset >= total || size <= 0) return 0;
    const std::int64_t count = std::min<std::int64_t>(size, total - offset);
    std::memcpy(out, bytes_.data() + offset, static_cast<std::size_t>(count));
    return static_cast<std::int32_t>(count);
  }
  std::int64_t Size() override { return static_cast<std::int64_t>(bytes_.size()); }
  int Error() const override { return 0; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Shift_JIS text, a character at a time, into UTF-8 and then (`onward`)
// into another character set.
class ShiftJisConverter : public TextConverter {
 public:
  explicit ShiftJisConverter(std::unique_ptr<TextConverter> onward) : onward_(std::move(onward)) {}

  bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) override {
    std::string utf8;
    char character[16];
    for (std::size_t i = 0; i < size;) {
      const std::size_t length = ShiftJisCharacterLength(bytes, size, i);
      if (length == 0) return false;
      const int got = d88_web_decode_shift_jis(bytes + i, static_cast<int>(length), character, sizeof(character));
      if (got < 0) return false;
      utf8.append(character, static_cast<std::size_t>(got));
      i += length;
    }
    if (onward_ == nullptr) {
      out->append(utf8);
      return true;
    }
    return onward_->Convert(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size(), out);
  }

 private:
  std::unique_ptr<TextConverter> onward_;
};

class WebEnv : public Env {
 public:
  void Start() override { startDirectory_ = theWorkingDirectory; }
  void Finish() override { theWorkingDirectory = startDirectory_; }

  OpenedImage OpenImage(const char* path) override {
    OpenedImage opened;
    if (theImage.name != path) {
      opened.failure = Failure::Code(ENOENT);
      return opened;
    }
    opened.source = std::make_unique<WebImageSource>(theImage.bytes, theImage.size);
    return opened;
  }

  // Outputs never land on the image: it is not a file.
  bool IsSameFile(const Directory*, const char*, const FileIdentity&) override { return false; }

  int ReplaceFile(const Directory* at, const char* plainName, const void* data, std::size_t size,
                  bool keepExisting) override {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    const std::string name = FromTop(In(at, plainName));
    if (IsWebDirectory(name)) return EISDIR;
    // A name written again is a second output, so that the page can keep
    // both where it lays a run's sets apart.
    if (keepExisting) {
      for (const WebOutput& output : theOutputs) {
        if (output.name == name) return EEXIST;
      }
    }
    theOutputs.push_back(WebOutput{name, std::vector<std::uint8_t>(bytes, bytes + size)});
    return 0;
  }

  std::unique_ptr<SpoolFile> NewSpoolFile(Failure*) override { return std::make_unique<WebSpool>(); }
  std::string TemporaryDirectory() override { return "memory"; }
  bool HasOwnConsole() override { return false; }
  void WaitForEnter() override {}
  int MakeDirectoryIn(const Directory* at, const char* name) override { return MakeDirectory(In(at, name).c_str()); }
  EntryKind KindIn(const Directory* at, const char* name) override { return KindOf(In(at, name).c_str()); }
  std::unique_ptr<Directory> OpenDirectory(const Directory* at, const char* name, bool, int* error) override {
    const std::string fromTop = FromTop(In(at, name));
    if (IsWebDirectory(fromTop)) return std::make_unique<WebDirectory>(fromTop);
    *error = KindOf(In(at, name).c_str()) == EntryKind::NONE ? ENOENT : ENOTDIR;
    return nullptr;
  }
  std::string FullPathOf(const char* path) override {
    const std::string fromTop = FromTop(path);
    return IsWebDirectory(fromTop) ? "/" + fromTop : "";
  }
  int MakeDirectory(const char* path) override {
    const std::string fromTop = FromTop(path);
    if (KindOf(path) != EntryKind::NONE) return EEXIST;
    const std::size_t parent = fromTop.rfind('/');
    if (!IsWebDirectory(parent == std::string::npos ? std::string() : fromTop.substr(0, parent))) return ENOENT;
    theDirectories.push_back(fromTop);
    return 0;
  }
  // The page makes no run from Explorer, whose directories alone are
  // removed again.
  int RemoveEmptyDirectory(const char*) override { return ENOTSUP; }
  // The page says things in the browser's language itself.
  std::string UserInterfaceLanguage() override { return ""; }
  const char* PathSeparators() override { return "/"; }

  bool IsDirectory(const char* path) override { return IsWebDirectory(FromTop(path)); }
  int ChangeDirectory(const char* dir) override {
    const std::string fromTop = FromTop(dir);
    if (!IsWebDirectory(fromTop)) return ENOENT;
    theWorkingDirectory = fromTop;
    return 0;
  }
  std::string CurrentDirectory() override { return "/" + theWorkingDirectory; }
  EntryKind KindOf(const char* path) override {
    const std::string fromTop = FromTop(path);
    if (IsWebDirectory(fromTop)) return EntryKind::DIRECTORY;
    for (const WebOutput& output : theOutputs) {
      if (output.name == fromTop) return EntryKind::REGULAR;
    }
    return theImage.name == path ? EntryKind::REGULAR : EntryKind::NONE;
  }
  int ListDirectory(const char*, std::vector<std::string>*) override { return ENOTDIR; }
  bool IsTerminal(std::FILE*) override { return false; }
  std::string TerminalCharset(std::FILE*) override { return ""; }
  std::string LocaleCharset() override { return "UTF-8"; }
  bool WriteToConsole(std::FILE*, const char*, std::size_t) override { return false; }
  bool WriteUtf8ToConsole(std::FILE*, const char*, std::size_t) override { return false; }

  // The browser decodes Shift_JIS as code page 932 (the NEC and IBM rows
  // too, which musl's table lacks); musl's iconv takes the UTF-8 on to any
  // other character set.
  std::unique_ptr<TextConverter> NewConverter(const char* charset, Failure* failure) override {
    if (CharsetKey(charset) == "UTF8") return std::make_unique<ShiftJisConverter>(nullptr);
    iconv_t converter = iconv_open(charset, "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
      *failure = Failure::Code(errno != 0 ? errno : EINVAL);
      return nullptr;
    }
    return std::make_unique<ShiftJisConverter>(std::make_unique<IconvConverter>(converter));
  }

  // Names come as stored here (below), but for a zip's UTF-8 ones, which
  // stay so.
  std::unique_ptr<TextConverter> NewShiftJisFromUtf8() override { return nullptr; }

  // libarchive is built without iconv here: names come as stored, but for
  // a 7z's, which its own conversion from UTF-16 gives in UTF-8.
  std::shared_ptr<void> Utf8Conversions() override { return Utf8LocaleOnThisThread(); }

  const Libarchive* ArchiveLibrary(std::string*) override { return &libarchive_; }

  std::string Describe(int error) override { return std::strerror(error); }

 private:
  // Linked in: the page has no loader.
  const Libarchive libarchive_ = LinkedLibarchive();
  // Where Start found the run, for Finish to put it back.
  std::string startDirectory_;
};

}  // namespace

Env* Env::Default() {
  static WebEnv env;
  return &env;
}

// Nothing here has hooks: no randomness, no steps that can fail.
std::unique_ptr<Env> NewSystemEnv(EnvHooks*) { return std::make_unique<WebEnv>(); }

void WebSetImage(const std::string& name, const std::uint8_t* bytes, std::size_t size) {
  theImage = WebImage{name, bytes, size, {}};
}

void WebSetImage(const std::string& name, std::vector<std::uint8_t> bytes) {
  theImage = WebImage{name, nullptr, 0, std::move(bytes)};
  theImage.bytes = theImage.owned.data();
  theImage.size = theImage.owned.size();
}

std::size_t WebOutputCount() { return theOutputs.size(); }
const std::string& WebOutputName(std::size_t i) { return theOutputs[i].name; }
const std::vector<std::uint8_t>& WebOutputBytes(std::size_t i) { return theOutputs[i].bytes; }
void WebClearOutputs() {
  theOutputs.clear();
  theDirectories.clear();
  theWorkingDirectory.clear();
}

}  // namespace d88
