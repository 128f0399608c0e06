// The program's fixed console texts. The Japanese ones are Shift_JIS bytes,
// written as escapes so that no editor or compiler setting can change them.

#ifndef D88EXTRACT_TOOL_MESSAGES_H_
#define D88EXTRACT_TOOL_MESSAGES_H_

// printf format; %s is the program name as invoked.
constexpr char USAGE_FORMAT[] = "Usage: %s [d88file]\n";

// "ファイルをオープンできません.\n": the file cannot be opened.
constexpr char OPEN_FAILED_MESSAGE[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xf0\x83\x49\x81\x5b\x83\x76"
    "\x83\x93\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1.\n";

// "Disk A を認識しました.\n" and "Disk B を認識しました.\n": disk recognised.
constexpr char DISK_A_MESSAGE[] =
    "Disk A \x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n";
constexpr char DISK_B_MESSAGE[] =
    "Disk B \x82\xf0\x94\x46\x8e\xaf\x82\xb5\x82\xdc\x82\xb5\x82\xbd.\n";

#endif  // D88EXTRACT_TOOL_MESSAGES_H_
