#include "input/stored_name.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "input/member_name.h"
#include "input/signature.h"
#include "system/shift_jis.h"
#include "util/coding.h"
#include "util/utf8.h"

namespace {

constexpr std::int32_t ZIP_LOCAL_HEADER = 30;
constexpr std::int32_t LHA_FIXED_HEADER = 24;        // of levels 0 to 2; level 3's is 28
constexpr std::uint32_t LHA_MAX_LEVEL3_HEADER = 1 << 20;  // far past any real one
constexpr std::uint8_t LHA_NAME = 0x01;
constexpr std::uint8_t LHA_DIRECTORY = 0x02;
constexpr std::uint8_t LHA_UTF16_NAME = 0x44;
constexpr std::uint8_t LHA_UTF16_DIRECTORY = 0x45;

bool ReadAll(Source* source, std::int64_t at, std::vector<std::uint8_t>* bytes, std::size_t size) {
  bytes->resize(size);
  return at >= 0 && source->Read(at, bytes->data(), static_cast<std::int32_t>(size)) == static_cast<std::int32_t>(size);
}

// LHA's 0xFF between the directories of a path, as '/'.
std::string LhaPath(const std::uint8_t* bytes, std::size_t size) {
  std::string path(reinterpret_cast<const char*>(bytes), size);
  for (char& c : path) {
    if (static_cast<std::uint8_t>(c) == 0xFF) c = '/';
  }
  return path;
}

// A level 0 header's '\\' between the directories of a path (MS-DOS's), as '/':
// not the second byte of a Shift_JIS character.
void DosSeparators(std::string* path) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(path->data());
  const bool utf8 = IsUtf8Text(*path);
  for (std::size_t i = 0; i < path->size();) {
    // A Shift_JIS character may end in 0x5C, as 0x95 0x5C does, so whole characters are stepped
    // over; no multibyte UTF-8 character holds that byte. The minimum of 1 keeps the loop moving.
    const std::size_t length = utf8 ? 1 : std::max<std::size_t>(1, ShiftJisCharacterLength(bytes, path->size(), i));
    if (length == 1 && (*path)[i] == '\\') (*path)[i] = '/';
    i += length;
  }
}

}  // namespace

bool ZipStoredName(Source* source, std::int64_t header, std::int64_t dataAt, std::string* name) {
  std::vector<std::uint8_t> bytes;
  if (!ReadAll(source, header, &bytes, ZIP_LOCAL_HEADER) || std::memcmp(bytes.data(), "PK\x03\x04", 4) != 0) {
    return false;
  }
  const std::size_t nameSize = ReadLe16(bytes.data() + 26);
  // With the header at 100, a name of 8 bytes and an extra field of 28, the data must begin at 100
  // + 30 + 8 + 28 = 166.
  if (header + ZIP_LOCAL_HEADER + static_cast<std::int64_t>(nameSize) + ReadLe16(bytes.data() + 28) != dataAt) {
    return false;
  }
  if (nameSize == 0 || !ReadAll(source, header + ZIP_LOCAL_HEADER, &bytes, nameSize)) return false;
  name->assign(bytes.begin(), bytes.end());
  return true;
}

bool LhaStoredName(Source* source, std::int64_t header, std::string* name) {
  std::vector<std::uint8_t> bytes;
  // Four bytes beyond the fixed header are read before the level is known, since level 3 keeps its
  // total size at 24.
  if (!ReadAll(source, header, &bytes, LHA_FIXED_HEADER + 4) || bytes[2] != '-' || bytes[6] != '-') return false;
  const std::uint8_t level = bytes[20];
  if (level <= 1) {
    const std::size_t nameSize = bytes[21];
    if (nameSize == 0 || !ReadAll(source, header + 22, &bytes, nameSize)) return false;
    *name = LhaPath(bytes.data(), nameSize);
    if (level == 0) DosSeparators(name);
    return true;
  }
  if (level > 3) return false;
  // The extended headers, each its size (its own field counted), its type
  // and its data, to one of size 0.
  const std::size_t field = level == 2 ? 2 : 4;
  const std::size_t first = level == 2 ? LHA_FIXED_HEADER : LHA_FIXED_HEADER + 4;
  const std::uint32_t size = level == 2 ? ReadLe16(bytes.data()) : ReadLe32(bytes.data() + 24);
  // The size comes from the archive, so it is bounded before the buffer is sized by it. The least
  // accepted is 26 at level 2 and 32 at level 3: the fixed part and one size field.
  if (size < first + field || size > LHA_MAX_LEVEL3_HEADER || !ReadAll(source, header, &bytes, size)) return false;
  std::string directory;
  std::string file;
  for (std::size_t at = first; at + field <= size;) {
    const std::uint32_t extended = field == 2 ? ReadLe16(bytes.data() + at) : ReadLe32(bytes.data() + at);
    if (extended == 0) break;
    // An extended header needs its size field and a type byte, or dataSize below would wrap. At
    // level 2, one of size 8 at 24 has its type at 26, 5 data bytes from 27, and the next at 32.
    if (extended <= field || at + extended > size) return false;
    const std::uint8_t type = bytes[at + field];
    const std::uint8_t* data = bytes.data() + at + field + 1;
    const std::size_t dataSize = extended - field - 1;
    if (type == LHA_UTF16_NAME || type == LHA_UTF16_DIRECTORY) return false;
    if (type == LHA_NAME) file = LhaPath(data, dataSize);
    if (type == LHA_DIRECTORY) directory = LhaPath(data, dataSize);
    at += extended;
  }
  // "SRC" and "A.TXT" give "SRC/A.TXT"; a directory stored with a closing 0xFF already ends in
  // '/'.
  if (!directory.empty() && directory.back() != '/') directory += '/';
  *name = directory + file;
  return !name->empty();
}

bool GzipStoredName(Source* source, std::string* name) {
  constexpr std::int32_t MAX_NAME = 64 * 1024;
  std::uint8_t fixed[12];
  if (source->Read(0, fixed, sizeof(fixed)) != sizeof(fixed) || !LooksLikeGzip(fixed, sizeof(fixed))) return false;
  const std::uint8_t flags = fixed[3];
  if ((flags & 0x08) == 0) return false;
  // Past the extra field, where there is one.
  const std::int64_t at = (flags & 0x04) != 0 ? 12 + ReadLe16(fixed + 10) : 10;
  std::vector<std::uint8_t> bytes(MAX_NAME);
  const std::int32_t got = source->Read(at, bytes.data(), MAX_NAME);
  const auto end = std::find(bytes.begin(), bytes.begin() + std::max(got, 0), 0);
  if (end == bytes.begin() + std::max(got, 0)) return false;
  name->assign(bytes.begin(), end);
  return true;
}
