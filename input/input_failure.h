// Why an input, or one member of an archive, could not be read, as a value.
// Nothing in input/ has words of its own: the program's messages
// (text/messages.h) say each case.

#ifndef D88EXTRACT_INPUT_INPUT_FAILURE_H_
#define D88EXTRACT_INPUT_INPUT_FAILURE_H_

#include <cstdint>
#include <string>

#include "system/failure.h"

namespace d88 {

struct InputFailure {
  enum Kind {
    NONE,
    SYSTEM,              // the system layer's `system` (opening, keeping a copy)
    STREAM_TOO_LONG,     // a stream of more than 2^31 - 1 bytes
    UNKEPT,              // a copy could not be kept, for no reason given
    NO_LIBARCHIVE,       // libarchive cannot be had; `detail`: the loader's words
    READ_ERROR,          // a read of the archive's bytes failed; `system`: the source's code, if any
    DAMAGED_ARCHIVE,     // `detail`: libarchive's words, when it has any
    DAMAGED_COMPRESSED,  // a bzip2 or xz check failed; `detail` as above
    DAMAGED_GZIP,        // `detail`: zlib's words, when it has any
    GZIP_CUT_SHORT,      // the gzip stream ends before its end
    COMPRESSED_TWICE,    // more than one layer of compression
    EXPANDS_TOO_FAR,     // more than 2^31 - 1 bytes come out
    ENCRYPTED,           // an encrypted member
    DAMAGED_HEADER,      // a member's header could not be read; `detail`: libarchive's words
    DIRECTORY_LOST,      // a zip's central directory could not be read; `detail` as above
    FIRST_HEADER_LOST,   // a compressed tar whose first header is damaged
    START_HEADER_CRC,    // a 7z's start header fails its CRC (libarchive does not look)
    NESTED_TOO_DEEP,     // an archive inside more archives than are opened
    OVER_BUDGET,           // more bytes come out than the input's budget (`limit`) allows
    LONGER_THAN_DECLARED,  // more bytes come out than the `limit` its header declares
    DICTIONARY_TOO_LARGE,  // an LZMA dictionary of `amount` bytes; `limit` allowed
    INDEX_TOO_LARGE,       // an xz index that would take more than `limit` bytes of memory
    OVERLAPPING_ENTRIES,   // zip entries that overlap: a zip bomb
  };

  Kind kind = NONE;
  Failure system;
  std::string detail;
  std::int64_t amount = 0;
  std::int64_t limit = 0;

  static InputFailure Of(Kind kind, std::string detail = std::string()) {
    InputFailure failure;
    failure.kind = kind;
    failure.detail = std::move(detail);
    return failure;
  }
  static InputFailure FromSystem(const Failure& system) {
    InputFailure failure;
    failure.kind = SYSTEM;
    failure.system = system;
    return failure;
  }
  static InputFailure ReadError(int code) {
    InputFailure failure = Of(READ_ERROR);
    if (code != 0) failure.system = Failure::Code(code);
    return failure;
  }
  bool failed() const { return kind != NONE; }
};

}  // namespace d88

#endif  // D88EXTRACT_INPUT_INPUT_FAILURE_H_
