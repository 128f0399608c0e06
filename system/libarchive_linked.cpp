#include "system/libarchive.h"

namespace d88 {

Libarchive LinkedLibarchive() {
#define D88_LIBARCHIVE_ENTRY(name) &archive_##name,
  return Libarchive{D88_LIBARCHIVE_CALLS(D88_LIBARCHIVE_ENTRY)};
#undef D88_LIBARCHIVE_ENTRY
}

}  // namespace d88
