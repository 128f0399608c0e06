#include "system/iconv_converter.h"

#include <locale.h>

#include <cerrno>

namespace d88 {

bool IconvConverter::Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) {
  std::string converted;
  char buffer[256];
  char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
  std::size_t inLeft = size;
  iconv(converter_, nullptr, nullptr, nullptr, nullptr);
  for (;;) {
    char* outPointer = buffer;
    std::size_t outLeft = sizeof(buffer);
    // iconv advances `in` and lowers inLeft, so a full buffer (E2BIG) just means another round
    // from where it stopped.
    const std::size_t result = iconv(converter_, inLeft > 0 ? &in : nullptr, &inLeft, &outPointer, &outLeft);
    converted.append(buffer, static_cast<std::size_t>(outPointer - buffer));
    if (result != static_cast<std::size_t>(-1) && inLeft == 0) break;
    // An invalid or cut-off character ends here, with *out untouched.
    if (result == static_cast<std::size_t>(-1) && errno != E2BIG) return false;
  }
  // The shift sequence that ends the text, in the character sets that
  // have one.
  char* outPointer = buffer;
  std::size_t outLeft = sizeof(buffer);
  if (iconv(converter_, nullptr, nullptr, &outPointer, &outLeft) == static_cast<std::size_t>(-1)) return false;
  converted.append(buffer, static_cast<std::size_t>(outPointer - buffer));
  out->append(converted);
  return true;
}

std::shared_ptr<void> Utf8LocaleOnThisThread() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) return nullptr;
  const locale_t before = uselocale(utf8);
  // Restores before freeing, as a locale in use must not be freed; the last owner must let go on
  // this same thread.
  return std::shared_ptr<void>(utf8, [before](void* made) {
    uselocale(before);
    freelocale(static_cast<locale_t>(made));
  });
}

}  // namespace d88
