// Microsoft's cabinet (CAB): what the bytes of its header mean to this
// program. Its members are read by libarchive.

#ifndef D88EXTRACT_INPUT_FORMATS_CAB_H_
#define D88EXTRACT_INPUT_FORMATS_CAB_H_

#include <cstddef>
#include <cstdint>

namespace d88 {

// Whether the bytes begin with a cabinet's header: its signature and
// reserved word, and its version, 1.3, which the reserved bytes of a D88
// disk named "MSCF" do not hold.
bool LooksLikeCab(const std::uint8_t* bytes, std::size_t size);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_FORMATS_CAB_H_
