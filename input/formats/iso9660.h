// ISO 9660: what the bytes of its first volume descriptor mean to this
// program. Its files are read by libarchive.

#ifndef D88EXTRACT_INPUT_FORMATS_ISO9660_H_
#define D88EXTRACT_INPUT_FORMATS_ISO9660_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

// Where the first volume descriptor lies: after the system area, 16
// sectors of 2,048 bytes; it ends 7 bytes on, at ISO9660_DESCRIPTOR_END.
constexpr std::size_t ISO9660_DESCRIPTOR = 16 * 2048;
constexpr std::size_t ISO9660_DESCRIPTOR_END = ISO9660_DESCRIPTOR + 7;

// Whether the bytes hold a first volume descriptor where it lies: a known
// type (a boot record, a primary, supplementary or partition one, the
// end), "CD001" and version 1.
bool HoldsIso9660Descriptor(const std::uint8_t* bytes, std::size_t size);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_ISO9660_H_
