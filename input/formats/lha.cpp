#include "input/formats/lha.h"

#include <algorithm>
#include <vector>

#include "system/shift_jis.h"
#include "util/coding.h"
#include "util/utf8.h"

namespace d88 {

namespace {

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
    const std::size_t length = utf8 ? 1 : std::max<std::size_t>(1, ShiftJisCharacterLength(bytes, path->size(), i));
    if (length == 1 && (*path)[i] == '\\') (*path)[i] = '/';
    i += length;
  }
}

}  // namespace

bool LooksLikeLha(const std::uint8_t* bytes, std::size_t size) {
  if (size < 22 || bytes[2] != '-' || bytes[3] != 'l' || (bytes[4] != 'h' && bytes[4] != 'z') || bytes[6] != '-') {
    return false;
  }
  switch (bytes[20]) {
    case 0:
    case 1: {
      // The header's size, and the sum of its bytes.
      const std::size_t length = bytes[0];
      if (length < 20 || size < 2 + length) return false;
      unsigned sum = 0;
      for (std::size_t i = 2; i < 2 + length; ++i) sum += bytes[i];
      // The fixed fields, the name, and at level 1 the system's letter and
      // the size of the first extended header.
      const std::size_t nameLength = bytes[21];
      const bool nameFits = nameLength > 0 && length >= 22 + nameLength + (bytes[20] == 1 ? 3 : 0);
      return (sum & 0xFF) == bytes[1] || nameFits;
    }
    case 2: return ReadLe16(bytes) >= 26;         // the header's size
    case 3: return bytes[0] == 4 && bytes[1] == 0;  // the size of its words
    default: return false;
  }
}

bool LhaStoredName(Source* source, std::int64_t header, std::string* name) {
  std::vector<std::uint8_t> bytes;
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
  if (size < first + field || size > LHA_MAX_LEVEL3_HEADER || !ReadAll(source, header, &bytes, size)) return false;
  std::string directory;
  std::string file;
  for (std::size_t at = first; at + field <= size;) {
    const std::uint32_t extended = field == 2 ? ReadLe16(bytes.data() + at) : ReadLe32(bytes.data() + at);
    if (extended == 0) break;
    if (extended <= field || at + extended > size) return false;
    const std::uint8_t type = bytes[at + field];
    const std::uint8_t* data = bytes.data() + at + field + 1;
    const std::size_t dataSize = extended - field - 1;
    if (type == LHA_UTF16_NAME || type == LHA_UTF16_DIRECTORY) return false;
    if (type == LHA_NAME) file = LhaPath(data, dataSize);
    if (type == LHA_DIRECTORY) directory = LhaPath(data, dataSize);
    at += extended;
  }
  if (!directory.empty() && directory.back() != '/') directory += '/';
  *name = directory + file;
  return !name->empty();
}

}  // namespace d88
