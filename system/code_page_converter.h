// The TextConverters of the Windows system layer, over the system's code
// pages, as iconv_converter.h is elsewhere: Shift_JIS (code page 932) into
// a character set named as iconv names them, and UTF-8 back into Shift_JIS.
// UTF-16 in either byte order and ISO-2022-JP, which no code page call
// writes as wanted, are made by hand. A character the target lacks, or one
// it would only approximate, fails the whole text.

#ifndef D88EXTRACT_SYSTEM_CODE_PAGE_CONVERTER_H_
#define D88EXTRACT_SYSTEM_CODE_PAGE_CONVERTER_H_

#include <memory>

#include "system/env.h"

namespace d88 {

constexpr unsigned int SHIFT_JIS_CODE_PAGE = 932;

// A converter from Shift_JIS into `charset` (its name compared as
// CharsetKey does: "UTF-8", "EUC-JP", "CP1252", "ISO-8859-15", ...);
// nullptr, with *failure set, when no code page is known by that name
// (UNKNOWN_CHARSET) or the one it names is not installed
// (CODE_PAGE_MISSING).
std::unique_ptr<TextConverter> NewCodePageConverter(const char* charset, Failure* failure);

// A converter from UTF-8 into Shift_JIS.
std::unique_ptr<TextConverter> NewUtf8ToShiftJisConverter();

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_CODE_PAGE_CONVERTER_H_
