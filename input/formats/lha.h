// LHA: what the bytes of its headers mean to this program. Its members are
// read by libarchive; their names are read here, as the headers store
// them, where libarchive's are not those (input/archive_reader.h).

#ifndef D88EXTRACT_INPUT_FORMATS_LHA_H_
#define D88EXTRACT_INPUT_FORMATS_LHA_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "system/source.h"

namespace d88 {

// Whether the bytes begin with an LHA header: its method ("-lh5-") and a
// header of its level that holds together. The method alone lies where a
// disk image keeps the disk's name. A level 0 or 1 header holds together
// by the sum of its bytes, or, where one of them is damaged, by a name that
// fits in it: a disk image's bytes there are zeros.
bool LooksLikeLha(const std::uint8_t* bytes, std::size_t size);

// The name the header at `header` stores, of level 0 or 1 (the length at
// +21, the name at +22) or of level 2 or 3 (the extended headers 0x02, the
// directory, and 0x01, the name). 0xFF between the directories of a path
// is '/', and so is a level 0 header's '\\' that is not the second byte of
// a Shift_JIS character, as libarchive has them. A name or directory held
// in UTF-16 (0x44, 0x45) is no such bytes: false then, and where no name
// can be read there.
bool LhaStoredName(Source* source, std::int64_t header, std::string* name);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_LHA_H_
