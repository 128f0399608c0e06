// Force-included in the emscripten build (CMakeLists.txt, the web block).
// musl's limits.h, which the C++ headers bring in, defines a PAGE_SIZE
// macro, and the reader's page cache (image/byte_cache.h) has a member of
// that name. The header is taken in first and the macro dropped; nothing
// here needs the system's page size.
#include <limits.h>
#undef PAGE_SIZE
