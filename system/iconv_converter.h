// A TextConverter over an iconv(3) descriptor, for the systems whose C
// library has iconv (POSIX, and musl in the web build), and the UTF-8
// locale both give libarchive (Env::Utf8Conversions).
//
// Each Convert starts from the initial shift state and ends the text with
// the sequence that returns to it, so that every piece of text stands on its
// own (ISO-2022-JP, for one, needs both).

#ifndef D88EXTRACT_SYSTEM_ICONV_CONVERTER_H_
#define D88EXTRACT_SYSTEM_ICONV_CONVERTER_H_

#include <iconv.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "system/env.h"

namespace d88 {

class IconvConverter : public TextConverter {
 public:
  // Takes `converter` (from a successful iconv_open) and closes it.
  explicit IconvConverter(iconv_t converter) : converter_(converter) {}
  ~IconvConverter() override { iconv_close(converter_); }
  IconvConverter(const IconvConverter&) = delete;
  IconvConverter& operator=(const IconvConverter&) = delete;

  bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) override;

 private:
  iconv_t converter_;
};

// The C library's multibyte conversions in UTF-8 on this thread while the
// returned object lives; nullptr where the C library has no UTF-8 locale.
std::shared_ptr<void> Utf8LocaleOnThisThread();

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_ICONV_CONVERTER_H_
