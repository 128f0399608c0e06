// What the POSIX and the Windows Env do alike, written once. The system's
// own calls stay in its Env's file and are handed in.
//
// NameCharacters and FallbackRandomBytes make the part of a temporary
// file's name that nobody can guess; HoldClosedStandardStreams keeps a
// closed standard stream from being taken by a file. (The read loop and the
// spool are in positioned_file.h.) No state but the fallback's counter;
// single-threaded.

#ifndef D88EXTRACT_SYSTEM_ENV_COMMON_H_
#define D88EXTRACT_SYSTEM_ENV_COMMON_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace d88 {

// Which letters a temporary file's name is made of.
enum class NameLetters {
  EITHER_CASE,  // both cases: names that differ in case are different files
  ONE_CASE,     // lower case only: the system takes names alike in either case
};

// One letter or digit for each of the `size` bytes of `noise`: the byte
// modulo the number of them.
std::string NameCharacters(const std::uint8_t* noise, std::size_t size, NameLetters letters);

// Fills `out` with `size` bytes made from `seed` (the clock and the process,
// as the system tells them) and a count of the calls, for when no system
// source of random bytes answers: nothing secret, but they never repeat
// within a run, and the names they make are created exclusively anyway.
void FallbackRandomBytes(std::uint64_t seed, std::uint8_t* out, std::size_t size);

// The system's calls on the descriptors of the standard streams (0 to 2).
struct DescriptorCalls {
  bool (*isClosed)(int fd);
  // Opens the null device read-only: a new descriptor, or -1.
  int (*openNull)();
  int (*close)(int fd);
};

// Holds each closed standard stream with the null device opened read-only:
// a closed one would hand its descriptor to the next file opened, and
// messages would land in an output file; writing to a held one still fails.
// Returns whether standard input was closed, so that "-" can say so.
bool HoldClosedStandardStreams(const DescriptorCalls& calls);

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_ENV_COMMON_H_
