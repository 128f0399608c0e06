// The listing: what the program makes of every disk of an image, written to
// standard output without writing a file.
//
// One block per disk: a line "disk N: ..." with its offset, size field,
// name, media type, write-protect byte and the tracks present; with
// `withTracks`, a line per present track with its records' IDs; then either
// "Disk A" or "Disk B" and the files a cut would write, or "not recognised"
// and why, signature by signature; then a "warning:" line for each piece of
// damage or oddity the reader can see. Plain ASCII, except the disk names.

#ifndef D88EXTRACT_TOOL_LISTING_H_
#define D88EXTRACT_TOOL_LISTING_H_

// Lists the image open in `image`; `path` names it in messages. False after
// a failed read, which has been reported.
bool ListImage(const char* path, bool withTracks);

#endif  // D88EXTRACT_TOOL_LISTING_H_
