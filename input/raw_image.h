// Raw 2D images: the bare sectors of a 2D floppy and nothing else, 80
// tracks (track t is C = t / 2, H = t % 2) of 16 sectors R 1-16 of 256
// bytes (N 1), in that order: RAW_2D_SIZE bytes. No other raw size is read.
//
// A source of exactly RAW_2D_SIZE bytes whose first DISK_HEADER_SIZE bytes
// make neither a disk header claiming that size nor a plausible one
// (image/d88_format.h) is taken for such an image, and presented to the
// reader as the D88 image it stands for: one disk with no name, media type
// 2D, write-protect 0, a track table of 80 tracks, and before each sector a
// record header (its C, H, R, N 1, count 16, status 0, 256 data bytes), all
// computed from offsets. The reader then reads it as any D88, and a cut of
// it gives what a cut of the same disk as D88 gives.

#ifndef D88EXTRACT_INPUT_RAW_IMAGE_H_
#define D88EXTRACT_INPUT_RAW_IMAGE_H_

#include <cstdint>
#include <memory>

#include "system/source.h"

namespace d88 {

constexpr std::int32_t RAW_2D_TRACKS = 80;
constexpr std::int32_t RAW_2D_SECTORS = 16;
constexpr std::int32_t RAW_2D_SECTOR_SIZE = 256;
constexpr std::int64_t RAW_2D_SIZE = std::int64_t{RAW_2D_TRACKS} * RAW_2D_SECTORS * RAW_2D_SECTOR_SIZE;

// `source` itself, or, when it holds a raw 2D image, a source that presents
// it as D88 (and reads it, so the one given must not be used again);
// *raw2D says which. A failed read while looking leaves `source` as it is,
// its failure kept for the reader.
std::unique_ptr<Source> PresentRaw2DAsD88(std::unique_ptr<Source> source, bool* raw2D);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_RAW_IMAGE_H_
