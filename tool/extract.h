// The extraction program: walks every disk of one D88 image, recognises
// Disk A and Disk B by signature bytes in track 0 and cuts their fixed runs
// of sectors into files in the current folder.
//
// ExtractMain is the whole program: it takes main's arguments and returns the
// exit status (0 after a completed walk or listing, 1 on a usage error, an
// image that could not be opened or read, or an output that could not be
// written). It uses the one reader `image` and the one
// shared buffer `cutBuffer`; it is single-threaded and may be called again.

#ifndef D88EXTRACT_TOOL_EXTRACT_H_
#define D88EXTRACT_TOOL_EXTRACT_H_

#include <cstdint>

#include "image/d88_image.h"

constexpr std::int32_t CUT_BUFFER_SIZE = 0x50000;

extern D88Image image;
extern std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

int ExtractMain(int argc, char** argv);

// "d88extract: SUBJECT: REASON" on standard error, after what standard
// output holds so far.
void ReportError(const char* subject, const char* reason);

// Reports the reader's first failed read against `path`; false when there
// was none.
bool ImageReadFailed(const char* path);

// Whether the scan stopped at the 64-disk limit with more of the file after
// the last disk.
bool ImageGoesOnAfterTheLastDisk();

// Reads the run of sectors starting at (track, c, h, r, n) and writes `length`
// bytes of it, after the first `skip`, to the file `name` in the working
// folder, printing "cutting ... NAME". A run that reads nothing is passed over
// in silence; one that stops early is still written at full length, with
// zeros for what could not be read, and a warning. True when the file was
// written; an output that could not be written is reported on standard error
// and makes ExtractMain's status 1.
bool CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h,
             std::int32_t r, std::int32_t n, std::int32_t skip, std::int32_t length);

#endif  // D88EXTRACT_TOOL_EXTRACT_H_
