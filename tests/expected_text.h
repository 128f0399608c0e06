// The program's console texts as the exact bytes users' scripts compare
// against, written out independently of the program's own constants.

#ifndef D88EXTRACT_TESTS_EXPECTED_TEXT_H_
#define D88EXTRACT_TESTS_EXPECTED_TEXT_H_

#include <initializer_list>
#include <string>

namespace d88 {

// The length comes from the list's count, not from a terminator, so a zero byte would be kept.
inline std::string FromBytes(std::initializer_list<unsigned char> bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline const std::string DISK_A_TEXT =
    FromBytes({0x44, 0x69, 0x73, 0x6b, 0x20, 0x41, 0x20, 0x82, 0xf0, 0x94, 0x46, 0x8e,
               0xaf, 0x82, 0xb5, 0x82, 0xdc, 0x82, 0xb5, 0x82, 0xbd, 0x2e, 0x0a});
// Differs from DISK_A_TEXT in the sixth byte alone, 0x42 for 0x41.
inline const std::string DISK_B_TEXT =
    FromBytes({0x44, 0x69, 0x73, 0x6b, 0x20, 0x42, 0x20, 0x82, 0xf0, 0x94, 0x46, 0x8e,
               0xaf, 0x82, 0xb5, 0x82, 0xdc, 0x82, 0xb5, 0x82, 0xbd, 0x2e, 0x0a});
// Tests expect this on standard error, while the two texts above are compared with standard
// output. It ends in a newline, so the reason that follows starts a line of its own.
inline const std::string OPEN_FAILED_TEXT =
    FromBytes({0x83, 0x74, 0x83, 0x40, 0x83, 0x43, 0x83, 0x8b, 0x82, 0xf0, 0x83, 0x49, 0x81, 0x5b, 0x83, 0x76,
               0x83, 0x93, 0x82, 0xc5, 0x82, 0xab, 0x82, 0xdc, 0x82, 0xb9, 0x82, 0xf1, 0x2e, 0x0a});

inline const std::string DISK_A_CUTS =
    "cutting ... PROG\ncutting ... MUS00\ncutting ... MUS01\ncutting ... MUS02\n"
    "cutting ... MUS05\ncutting ... MUS06\ncutting ... MUS07\n";
// The order is that of the cuts: the sorted map in DiskBFiles would put MUS03 first, so it cannot
// supply this text.
inline const std::string DISK_B_CUTS = "cutting ... VOICE\ncutting ... MUS03\n";

// What standard error says of a recognised disk that holds track 0 alone.
inline const std::string DISK_A_NOT_WRITTEN =
    "d88extract: PROG: not written: track 2 (C 1, H 0, R 1) not found\n"
    "d88extract: MUS00: not written: track 36 (C 18, H 0, R 1) not found\n"
    "d88extract: MUS01: not written: track 37 (C 18, H 1, R 1) not found\n"
    "d88extract: MUS02: not written: track 38 (C 19, H 0, R 1) not found\n"
    "d88extract: MUS05: not written: track 39 (C 19, H 1, R 5) not found\n"
    "d88extract: MUS06: not written: track 39 (C 19, H 1, R 9) not found\n"
    "d88extract: MUS07: not written: track 39 (C 19, H 1, R 13) not found\n";
inline const std::string DISK_B_NOT_WRITTEN =
    "d88extract: VOICE: not written: track 78 (C 39, H 0, R 1) not found\n"
    "d88extract: MUS03: not written: track 79 (C 39, H 1, R 1) not found\n";

}  // namespace d88

#endif  // D88EXTRACT_TESTS_EXPECTED_TEXT_H_
