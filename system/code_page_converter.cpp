#include "system/code_page_converter.h"

#include <windows.h>

#include <cstring>
#include <limits>
#include <string>

#include "system/shift_jis.h"
#include "util/utf8.h"

namespace d88 {

namespace {

constexpr UINT EUC_JP_CODE_PAGE = 20932;

// `size` bytes of text in `codePage` as UTF-16 (not empty); false when they
// are no text of it.
bool ToWide(UINT codePage, const std::uint8_t* bytes, std::size_t size, std::wstring* wide) {
  if (size == 0 || size > static_cast<std::size_t>(std::numeric_limits<int>::max() / 4)) return false;
  const char* in = reinterpret_cast<const char*>(bytes);
  const int inSize = static_cast<int>(size);
  const int wideSize = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, inSize, nullptr, 0);
  if (wideSize <= 0) return false;
  wide->assign(static_cast<std::size_t>(wideSize), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, in, inSize, wide->data(), wideSize);
  return true;
}

// UTF-8 into code page 932; a character it lacks fails the whole.
class ShiftJisFromUtf8 : public TextConverter {
 public:
  bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) override {
    if (size == 0) return true;
    // UTF-8 as every other part of the program reads it, whatever this
    // system's decoder takes.
    if (!IsUtf8Text(bytes, size)) return false;
    std::wstring wide;
    if (!ToWide(CP_UTF8, bytes, size, &wide)) return false;
    const int wideSize = static_cast<int>(wide.size());
    BOOL lacking = FALSE;
    const int length =
        WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, nullptr, 0, nullptr, &lacking);
    if (length <= 0 || lacking) return false;
    std::string converted(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(SHIFT_JIS_CODE_PAGE, WC_NO_BEST_FIT_CHARS, wide.data(), wideSize, converted.data(), length,
                        nullptr, &lacking);
    if (lacking) return false;
    out->append(converted);
    return true;
  }
};

class CodePageConverter : public TextConverter {
 public:
  // `form`: 0 for the code page itself, 'L' or 'B' for UTF-16 in that
  // byte order, which no code page call writes, 'J' for ISO-2022-JP made from
  // EUC-JP by hand: the code pages for it (50220-50222) are not on every
  // system that runs Windows programs, and each treats half-width katakana
  // its own way.
  CodePageConverter(UINT codePage, char form) : codePage_(codePage), form_(form) {}

  bool Convert(const std::uint8_t* bytes, std::size_t size, std::string* out) override {
    if (size == 0) return true;
    std::wstring wide;
    if (!ToWide(SHIFT_JIS_CODE_PAGE, bytes, size, &wide)) return false;
    const int wideSize = static_cast<int>(wide.size());
    if (form_ == 'L' || form_ == 'B') {
      for (wchar_t unit : wide) {
        const auto high = static_cast<char>((unit >> 8) & 0xFF);
        const auto low = static_cast<char>(unit & 0xFF);
        out->push_back(form_ == 'L' ? low : high);
        out->push_back(form_ == 'L' ? high : low);
      }
      return true;
    }
    const DWORD flags = codePage_ == CP_UTF8 ? WC_ERR_INVALID_CHARS : 0;
    const int converted = WideCharToMultiByte(codePage_, flags, wide.c_str(), wideSize, nullptr, 0, nullptr, nullptr);
    if (converted <= 0) return false;
    std::string text(static_cast<std::size_t>(converted), '\0');
    WideCharToMultiByte(codePage_, flags, wide.c_str(), wideSize, text.data(), converted, nullptr, nullptr);
    // Not every code page can say which characters it replaced, nor takes
    // the flag that forbids close matches: what does not read back as the
    // same characters did not convert.
    if (form_ == 'J') {
      // Half-width katakana (0x8E) and JIS X 0212 (0x8F) have no place in
      // ISO-2022-JP.
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte == 0x8E || byte == 0x8F) return false;
        if (byte >= 0x80 && (++i >= text.size() || static_cast<std::uint8_t>(text[i]) < 0xA1)) return false;
      }
    }
    if (codePage_ != CP_UTF8) {
      const int back = MultiByteToWideChar(codePage_, 0, text.data(), converted, nullptr, 0);
      std::wstring again(back > 0 ? static_cast<std::size_t>(back) : 0, L'\0');
      if (back <= 0 || MultiByteToWideChar(codePage_, 0, text.data(), converted, again.data(), back) != back ||
          again != wide) {
        return false;
      }
    }
    out->append(form_ == 'J' ? IsoFromEuc(text) : text);
    return true;
  }

 private:
  // ISO-2022-JP from EUC-JP bytes that hold only ASCII and JIS X 0208
  // (which the caller has made sure of): the same characters, shifted in
  // and out by escape sequences, ending in ASCII.
  static std::string IsoFromEuc(const std::string& euc) {
    std::string iso;
    bool shifted = false;
    for (std::size_t i = 0; i < euc.size(); ++i) {
      const auto byte = static_cast<std::uint8_t>(euc[i]);
      if ((byte >= 0x80) != shifted) {
        iso += shifted ? "\x1B(B" : "\x1B$B";
        shifted = !shifted;
      }
      if (byte < 0x80) {
        iso += static_cast<char>(byte);
      } else {
        iso += static_cast<char>(byte & 0x7F);
        iso += static_cast<char>(static_cast<std::uint8_t>(euc[++i]) & 0x7F);
      }
    }
    if (shifted) iso += "\x1B(B";
    return iso;
  }

  UINT codePage_;
  char form_;
};

// The code page a character set name stands for; 0 when none is known.
// `form` is set for the character sets CodePageConverter makes by hand.
UINT CodePageNamed(const char* charset, char* form) {
  const std::string key = CharsetKey(charset);
  *form = 0;
  if (key == "UTF16LE") *form = 'L';
  if (key == "UTF16BE") *form = 'B';
  if (*form != 0) return 1200;
  if (key == "ISO2022JP") {
    *form = 'J';
    return EUC_JP_CODE_PAGE;
  }
  if (IsShiftJisName(charset)) return SHIFT_JIS_CODE_PAGE;
  static const struct {
    const char* name;
    UINT codePage;
  } NAMED[] = {
      {"UTF8", CP_UTF8},   {"EUCJP", EUC_JP_CODE_PAGE}, {"ASCII", 20127}, {"USASCII", 20127}, {"LATIN1", 28591},
      {"EUCKR", 51949},    {"GBK", 936},                {"GB2312", 936},  {"BIG5", 950},      {"KOI8R", 20866},
      {"KOI8U", 21866},
  };
  for (const auto& named : NAMED) {
    if (key == named.name) return named.codePage;
  }
  // CPnnn, WINDOWSnnn, IBMnnn and ISO8859n name their code page by number.
  const char* digits = nullptr;
  UINT offset = 0;
  if (key.compare(0, 2, "CP") == 0) digits = key.c_str() + 2;
  if (key.compare(0, 7, "WINDOWS") == 0) digits = key.c_str() + 7;
  if (key.compare(0, 3, "IBM") == 0) digits = key.c_str() + 3;
  if (key.compare(0, 7, "ISO8859") == 0) {
    digits = key.c_str() + 7;
    offset = 28590;
  }
  if (digits == nullptr || *digits == '\0' || std::strlen(digits) > 5) return 0;
  UINT number = 0;
  for (const char* d = digits; *d != '\0'; ++d) {
    if (*d < '0' || *d > '9') return 0;
    number = number * 10 + static_cast<UINT>(*d - '0');
  }
  if (offset != 0 && (number == 0 || number > 16)) return 0;
  return offset + number;
}

}  // namespace

std::unique_ptr<TextConverter> NewCodePageConverter(const char* charset, Failure* failure) {
  char form = 0;
  const UINT codePage = CodePageNamed(charset, &form);
  if (codePage == 0) {
    *failure = Failure{Failure::UNKNOWN_CHARSET, 0};
    return nullptr;
  }
  if (codePage != 1200 && !IsValidCodePage(codePage)) {
    *failure = Failure{Failure::CODE_PAGE_MISSING, static_cast<int>(codePage)};
    return nullptr;
  }
  return std::make_unique<CodePageConverter>(codePage, form);
}

std::unique_ptr<TextConverter> NewUtf8ToShiftJisConverter() { return std::make_unique<ShiftJisFromUtf8>(); }

}  // namespace d88
