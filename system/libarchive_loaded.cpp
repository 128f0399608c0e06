#include "system/libarchive.h"

#include <dlfcn.h>

namespace d88 {

namespace {

// The loader's last words, or `otherwise` when it has none.
std::string LoaderError(const char* otherwise) {
  // dlerror clears the message it returns, so it is called once and the result kept.
  const char* text = dlerror();
  return text != nullptr ? text : otherwise;
}

}  // namespace

bool LoadLibarchive(const char* file, Libarchive* table, std::string* reason) {
  // Never closed: its calls are in the table.
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    *reason = LoaderError("cannot be loaded");
    return false;
  }
// For read_new this looks up "archive_read_new". A failure leaves the earlier entries filled, so
// the table is complete only after true.
#define D88_LIBARCHIVE_ENTRY(name)                                                                 \
  table->name = reinterpret_cast<decltype(&archive_##name)>(dlsym(library, "archive_" #name)); \
  if (table->name == nullptr) {                                                                    \
    *reason = LoaderError("archive_" #name " missing");                                            \
    return false;                                                                                  \
  }
  D88_LIBARCHIVE_CALLS(D88_LIBARCHIVE_ENTRY)
#undef D88_LIBARCHIVE_ENTRY
  return true;
}

}  // namespace d88
