// Windows errors as the codes the Windows Env returns, and their words.
//
// A Windows error that an errno value says (ERROR_FILE_NOT_FOUND, ENOENT)
// becomes that value, so that messages read as they do on other systems;
// any other becomes SYSTEM_ERROR_BASE plus its number (its low 16 bits),
// which DescribeCode puts in the system's own words.

#ifndef D88EXTRACT_SYSTEM_WINDOWS_ERROR_H_
#define D88EXTRACT_SYSTEM_WINDOWS_ERROR_H_

#include <windows.h>

#include <string>

namespace d88 {

// Codes from here up stand for a Windows error that no errno value says.
constexpr int SYSTEM_ERROR_BASE = 0x20000000;

// `error` as the code the Env returns; never 0.
int CodeFor(DWORD error);

// GetLastError() as the code the Env returns.
int LastCode();

// The words for a code from CodeFor: strerror's for an errno value, the
// system's own message (in UTF-8, without its line end) for the rest.
std::string DescribeCode(int code);

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_WINDOWS_ERROR_H_
