// Paths on Windows: UTF-8 (as they reach the Env, see main_windows.cpp) to
// and from UTF-16 (as the wide-character file calls take them, so that
// names in any language work), the \\?\ form of a path longer than
// MAX_PATH, and the working directory the Env keeps itself when the
// process's own cannot be that long.

#ifndef D88EXTRACT_SYSTEM_WINDOWS_PATH_H_
#define D88EXTRACT_SYSTEM_WINDOWS_PATH_H_

#include <string>

namespace d88 {

// UTF-8 text as UTF-16; empty when it is not UTF-8.
std::wstring Wide(const char* utf8);

// `length` UTF-16 units as UTF-8; empty when there are none.
std::string Narrow(const wchar_t* text, int length);

// `path` as the file calls take it: unchanged when its full form fits in
// MAX_PATH, else that full form with the \\?\ (or \\?\UNC\) prefix, which
// lifts the limit whether or not the system was told to lift it for every
// program.
std::wstring SystemPath(const std::wstring& path);

// Whether `path` has the \\?\ prefix, as SystemPath gives a long path.
bool IsLongForm(const std::wstring& path);

// `path` as seen from `workingDirectory`, a directory the Env keeps itself
// (empty: the process's own): put after it when relative.
std::wstring InWorkingDirectory(const std::wstring& workingDirectory, const std::wstring& path);

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_WINDOWS_PATH_H_
