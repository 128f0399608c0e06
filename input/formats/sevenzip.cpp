#include "input/formats/sevenzip.h"

#include <lzma.h>
#include <zlib.h>

#include <cstdlib>
#include <vector>

#include "input/formats/format_bytes.h"
#include "input/formats/lzma.h"
#include "util/coding.h"

namespace d88 {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A 7z header's bytes, read field by field; every read past the end, or of
// a number past 2^62, leaves it failed.
class SevenZipFields {
 public:
  SevenZipFields(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

  bool failed() const { return failed_; }
  std::uint8_t Byte() {
    if (at_ >= size_) {
      failed_ = true;
      return 0;
    }
    return bytes_[at_++];
  }
  // 7z's NUMBER: the leading one bits of the first byte count the bytes
  // after it, least significant first; the rest of the first byte is the
  // top.
  std::int64_t Number() {
    const std::uint8_t first = Byte();
    std::uint64_t value = 0;
    int extra = 0;
    while (extra < 8 && (first & (0x80 >> extra)) != 0) ++extra;
    for (int i = 0; i < extra; ++i) value |= static_cast<std::uint64_t>(Byte()) << (8 * i);
    if (extra < 8) value |= static_cast<std::uint64_t>(first & (0xFF >> (extra + 1))) << (8 * extra);
    if (value > (std::uint64_t{1} << 62)) failed_ = true;
    return failed_ ? 0 : static_cast<std::int64_t>(value);
  }
  const std::uint8_t* Take(std::int64_t count) {
    if (count < 0 || static_cast<std::uint64_t>(count) > size_ - at_) {
      failed_ = true;
      return nullptr;
    }
    const std::uint8_t* taken = bytes_ + at_;
    at_ += static_cast<std::size_t>(count);
    return taken;
  }
  // A bit vector of `count` items, or "all defined" (one byte) before it.
  void SkipDigests(std::int64_t count) {
    std::int64_t defined = count;
    if (Byte() == 0) {
      defined = 0;
      for (std::int64_t i = 0; i < count && !failed_; i += 8) {
        const std::uint8_t bits = Byte();
        for (int b = 0; b < 8 && i + b < count; ++b) defined += (bits >> (7 - b)) & 1;
      }
    }
    Take(4 * defined);
  }

 private:
  const std::uint8_t* bytes_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

// The property ids of a 7z header, as 7-Zip's documentation of the format
// names them.
enum SevenZipProperty : std::uint8_t {
  K_END = 0x00,
  K_HEADER = 0x01,
  K_ARCHIVE_PROPERTIES = 0x02,
  K_ADDITIONAL_STREAMS = 0x03,
  K_MAIN_STREAMS = 0x04,
  K_PACK_INFO = 0x06,
  K_UNPACK_INFO = 0x07,
  K_SIZE = 0x09,
  K_CRC = 0x0A,
  K_FOLDER = 0x0B,
  K_UNPACK_SIZE = 0x0C,
  K_ENCODED_HEADER = 0x17,
};
constexpr std::int32_t SIGNATURE_HEADER = 32;

struct SevenZipCoder {
  Bytes id;
  Bytes properties;
  std::int64_t firstOut = 0;  // its first output stream, in the folder's count
};

struct SevenZipFolder {
  std::vector<SevenZipCoder> coders;
  std::vector<std::int64_t> unpackSizes;  // one per output stream
};

struct SevenZipStreams {
  std::int64_t packPosition = 0;
  std::vector<std::int64_t> packSizes;
  std::vector<SevenZipFolder> folders;
};

// A StreamsInfo up to its end (its SubStreamsInfo is not needed here).
bool ReadStreams(SevenZipFields* fields, SevenZipStreams* streams) {
  for (std::uint8_t id = fields->Byte(); id != K_END && !fields->failed(); id = fields->Byte()) {
    if (id == K_PACK_INFO) {
      streams->packPosition = fields->Number();
      const std::int64_t count = fields->Number();
      for (std::uint8_t property = fields->Byte(); property != K_END && !fields->failed(); property = fields->Byte()) {
        if (property == K_SIZE) {
          for (std::int64_t i = 0; i < count && !fields->failed(); ++i) streams->packSizes.push_back(fields->Number());
        } else if (property == K_CRC) {
          fields->SkipDigests(count);
        } else {
          return false;
        }
      }
    } else if (id == K_UNPACK_INFO) {
      if (fields->Byte() != K_FOLDER) return false;
      const std::int64_t folders = fields->Number();
      if (fields->Byte() != 0 || folders > 0xFFFF) return false;  // folders held elsewhere
      for (std::int64_t f = 0; f < folders && !fields->failed(); ++f) {
        SevenZipFolder folder;
        const std::int64_t coders = fields->Number();
        if (coders > 64) return false;
        std::int64_t ins = 0;
        std::int64_t outs = 0;
        for (std::int64_t c = 0; c < coders && !fields->failed(); ++c) {
          SevenZipCoder coder;
          const std::uint8_t flags = fields->Byte();
          const std::uint8_t* method = fields->Take(flags & 0x0F);
          if (method != nullptr) coder.id.assign(method, method + (flags & 0x0F));
          std::int64_t in = 1;
          std::int64_t out = 1;
          if ((flags & 0x10) != 0) {
            in = fields->Number();
            out = fields->Number();
          }
          if ((flags & 0x20) != 0) {
            const std::int64_t size = fields->Number();
            const std::uint8_t* properties = fields->Take(size);
            if (properties != nullptr) coder.properties.assign(properties, properties + size);
          }
          if (in > 64 || out > 64) return false;
          coder.firstOut = outs;
          ins += in;
          outs += out;
          folder.coders.push_back(std::move(coder));
        }
        for (std::int64_t b = 0; b + 1 < outs && !fields->failed(); ++b) {
          fields->Number();
          fields->Number();
        }
        const std::int64_t packed = ins - (outs - 1);
        for (std::int64_t p = 0; packed > 1 && p < packed && !fields->failed(); ++p) fields->Number();
        folder.unpackSizes.resize(static_cast<std::size_t>(outs));
        streams->folders.push_back(std::move(folder));
      }
      for (std::uint8_t property = fields->Byte(); property != K_END && !fields->failed(); property = fields->Byte()) {
        if (property == K_UNPACK_SIZE) {
          for (SevenZipFolder& folder : streams->folders) {
            for (std::int64_t& size : folder.unpackSizes) size = fields->Number();
          }
        } else if (property == K_CRC) {
          fields->SkipDigests(static_cast<std::int64_t>(streams->folders.size()));
        } else {
          return false;
        }
      }
    } else {
      // SubStreamsInfo and anything after it tell nothing of the coders.
      return !fields->failed();
    }
  }
  return !fields->failed();
}

// Each LZMA or LZMA2 coder's dictionary, against what its output holds.
Bomb CheckFolders(const SevenZipStreams& streams, const BombLimits& limits) {
  static const Bytes LZMA = {0x03, 0x01, 0x01};
  static const Bytes LZMA2 = {0x21};
  for (const SevenZipFolder& folder : streams.folders) {
    for (const SevenZipCoder& coder : folder.coders) {
      std::int64_t dictionary = -1;
      if (coder.id == LZMA && coder.properties.size() == 5) dictionary = LzmaPropertiesDictionary(coder.properties.data());
      if (coder.id == LZMA2 && coder.properties.size() == 1) dictionary = Lzma2PropertiesDictionary(coder.properties[0]);
      if (dictionary < 0) continue;
      const auto out = static_cast<std::size_t>(coder.firstOut);
      const std::int64_t holds = out < folder.unpackSizes.size() ? folder.unpackSizes[out] : -1;
      const Bomb bomb = CheckLzmaDictionary(dictionary, holds, limits);
      if (bomb.found()) return bomb;
    }
  }
  return Bomb();
}

// The header that an encoded header packs, decoded with liblzma, whose
// dictionary has been checked; false where it is anything but one LZMA or
// LZMA2 coder, or no sound stream (libarchive then says what is wrong).
bool DecodeHeader(Source* source, const SevenZipStreams& streams, const BombLimits& limits, Bytes* header) {
  if (streams.folders.size() != 1 || streams.packSizes.empty() || streams.folders[0].coders.size() != 1) return false;
  const SevenZipCoder& coder = streams.folders[0].coders[0];
  const std::int64_t size = streams.folders[0].unpackSizes.empty() ? -1 : streams.folders[0].unpackSizes[0];
  const std::int64_t packed = streams.packSizes[0];
  // libarchive keeps the whole header in memory too.
  if (size < 0 || size > limits.memory || packed > std::int64_t{0x7FFFFFFF}) return false;
  lzma_filter filters[2] = {{coder.id.size() == 1 ? LZMA_FILTER_LZMA2 : LZMA_FILTER_LZMA1, nullptr},
                            {LZMA_VLI_UNKNOWN, nullptr}};
  if (coder.id.size() == 3 && coder.properties.size() == 5) {
    // liblzma's LZMA1 properties are the five bytes as the .lzma header has them.
  } else if (!(coder.id.size() == 1 && coder.properties.size() == 1)) {
    return false;
  }
  if (lzma_properties_decode(&filters[0], nullptr, coder.properties.data(), coder.properties.size()) != LZMA_OK) {
    return false;
  }
  Bytes packedBytes(static_cast<std::size_t>(packed));
  const std::int64_t at = SIGNATURE_HEADER + streams.packPosition;
  bool decoded = ReadExactly(source, at, packedBytes.data(), static_cast<std::int32_t>(packed));
  lzma_stream stream = LZMA_STREAM_INIT;
  decoded = decoded && lzma_raw_decoder(&stream, filters) == LZMA_OK;
  free(filters[0].options);
  if (!decoded) return false;
  header->resize(static_cast<std::size_t>(size));
  stream.next_in = packedBytes.data();
  stream.avail_in = packedBytes.size();
  stream.next_out = header->data();
  stream.avail_out = header->size();
  lzma_ret status = LZMA_OK;
  while (status == LZMA_OK && stream.avail_out > 0 && stream.avail_in > 0) status = lzma_code(&stream, LZMA_RUN);
  lzma_end(&stream);
  return stream.avail_out == 0;
}

}  // namespace

bool LooksLike7z(const std::uint8_t* bytes, std::size_t size) { return HoldsAt(bytes, size, "7z\xBC\xAF\x27\x1C", 6); }

bool SevenZipStartHeaderSound(const std::uint8_t* bytes, std::size_t size) {
  if (size < SIGNATURE_HEADER) return false;
  return crc32(0, bytes + 12, 20) == ReadLe32(bytes + 8);
}

Bomb CheckSevenZip(Source* source, const BombLimits& limits) {
  Bomb check;
  std::uint8_t signature[SIGNATURE_HEADER];
  if (!ReadExactly(source, 0, signature, SIGNATURE_HEADER)) return check;
  const auto offset = static_cast<std::int64_t>(ReadLe64(signature + 12));
  const auto size = static_cast<std::int64_t>(ReadLe64(signature + 20));
  if (offset < 0 || size <= 0 || size > limits.memory || offset > source->Size()) return check;
  Bytes header(static_cast<std::size_t>(size));
  if (!ReadExactly(source, SIGNATURE_HEADER + offset, header.data(), static_cast<std::int32_t>(size))) return check;
  // An encoded header (7-Zip's way) packs the header in a stream of its
  // own, which may itself be encoded again.
  for (int depth = 0; depth < 4; ++depth) {
    SevenZipFields fields(header.data(), header.size());
    const std::uint8_t kind = fields.Byte();
    if (kind == K_ENCODED_HEADER) {
      SevenZipStreams streams;
      if (!ReadStreams(&fields, &streams)) return check;
      check = CheckFolders(streams, limits);
      Bytes decoded;
      if (check.found() || !DecodeHeader(source, streams, limits, &decoded)) return check;
      header = std::move(decoded);
      continue;
    }
    if (kind != K_HEADER) return check;
    for (std::uint8_t id = fields.Byte(); id != K_END && !fields.failed(); id = fields.Byte()) {
      if (id == K_ARCHIVE_PROPERTIES) {
        for (std::uint8_t type = fields.Byte(); type != K_END && !fields.failed(); type = fields.Byte()) {
          fields.Take(fields.Number());
        }
      } else if (id == K_ADDITIONAL_STREAMS || id == K_MAIN_STREAMS) {
        SevenZipStreams streams;
        if (!ReadStreams(&fields, &streams)) return check;
        check = CheckFolders(streams, limits);
        if (check.found()) return check;
      } else {
        return check;  // the files' names and times: nothing of the coders
      }
    }
    return check;
  }
  return check;
}

}  // namespace d88
