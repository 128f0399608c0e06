// The bytes of a member's name as its header stores them, read from the
// archive itself, for where libarchive gives no name or one it had to
// convert (input/archive_reader.h says when):
// - zip: the local header at `header` (the name's length at +26, the name
//   at +30), taken only when its data begins at `dataAt`, where libarchive
//   stands once it has read that header, so that no other is taken for it;
// - LHA: the header at `header`, of level 0 or 1 (the length at +21, the
//   name at +22) or of level 2 or 3 (the extended headers 0x02, the
//   directory, and 0x01, the name). 0xFF between the directories of a
//   path is '/', and so is a level 0 header's '\\' that is not the second
//   byte of a Shift_JIS character, as libarchive has them. A name or
//   directory held in UTF-16 (0x44, 0x45) is no such bytes.
// Each gives false where no name can be read there.

#ifndef D88EXTRACT_INPUT_STORED_NAME_H_
#define D88EXTRACT_INPUT_STORED_NAME_H_

#include <cstdint>
#include <string>

#include "system/source.h"

bool ZipStoredName(Source* source, std::int64_t header, std::int64_t dataAt, std::string* name);
bool LhaStoredName(Source* source, std::int64_t header, std::string* name);

#endif  // D88EXTRACT_INPUT_STORED_NAME_H_
