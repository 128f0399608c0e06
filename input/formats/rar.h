// RAR (4 and 5): what the bytes of an archive's start and its stored names
// mean to this program. Its members are read by libarchive.

#ifndef D88EXTRACT_INPUT_FORMATS_RAR_H_
#define D88EXTRACT_INPUT_FORMATS_RAR_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

// Whether the bytes begin with a RAR 4 or a RAR 5 signature.
bool LooksLikeRar(const std::uint8_t* bytes, std::size_t size);

// Puts back the 0x5C bytes libarchive's RAR 4 reader made "/" in a name
// stored without its Unicode form: a "/" that ends a Shift_JIS character,
// where no "/" can stand, was its second byte.
void RestoreRarBackslashes(std::string* shiftJisName);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_RAR_H_
