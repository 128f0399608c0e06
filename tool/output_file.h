// Replacing a file in the working folder with new contents, all or nothing.
//
// The bytes go to a new temporary file beside the target, which is then
// renamed over the name: a failure at any step leaves no partial file under
// the name and whatever stood there before intact. A symbolic link at the
// name is replaced, never followed. The new file gets the permissions a
// plain create gives (0666 less the umask).

#ifndef D88EXTRACT_TOOL_OUTPUT_FILE_H_
#define D88EXTRACT_TOOL_OUTPUT_FILE_H_

#include <cstddef>

// Returns 0 on success, or the errno value of the step that failed.
// REQUIRES: name is a plain name of at most 32 bytes, with no directory
// part; data holds size bytes.
int ReplaceFile(const char* name, const void* data, std::size_t size);

#endif  // D88EXTRACT_TOOL_OUTPUT_FILE_H_
