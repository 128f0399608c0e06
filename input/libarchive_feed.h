// libarchive set up to read a Source: the callbacks that hand it the
// source's bytes from where it asks, and the formats and filters the
// program reads. A failed read of the source is kept in the feed, with the
// source's error code, so that it is told apart from damage and said in the
// system's words.

#ifndef D88EXTRACT_INPUT_LIBARCHIVE_FEED_H_
#define D88EXTRACT_INPUT_LIBARCHIVE_FEED_H_

#include <cstdint>
#include <string>
#include <vector>

#include "system/libarchive.h"
#include "system/source.h"

namespace d88 {

constexpr std::int32_t FEED_CHUNK = 64 * 1024;

struct Feed {
  const Libarchive* la;
  Source* source;
  std::int64_t position = 0;
  bool readFailed = false;
  int readError = 0;  // the source's Error() when a read failed
  std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(FEED_CHUNK);
};

// What libarchive is asked to read the source as: every format (a zip by
// its central directory), one compressed stream, or a zip through its
// local headers alone, for one whose central directory cannot be read.
enum class FeedFormats { EVERY, RAW_ONLY, ZIP_LOCAL_HEADERS };

// libarchive set up to read `feed`'s source as `formats`; names are asked
// for in UTF-8 when `namesInUtf8`. nullptr when libarchive cannot start (it
// cannot allocate).
struct archive* NewArchive(Feed* feed, FeedFormats formats, bool namesInUtf8);

// libarchive's last error as one line (some of its messages end in a line
// break); empty when it has none.
std::string LibarchiveWords(const Libarchive* la, struct archive* archive);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_LIBARCHIVE_FEED_H_
