#include "builder/d88_builder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace d88 {

namespace {

constexpr std::size_t HEADER_SIZE = 0x2B0;
constexpr std::size_t RECORD_HEADER_SIZE = 16;

void PutText(DiskBuilder& disk, int track, int r, std::size_t offset, const char* text) {
  std::vector<SectorRecord>* records = disk.Track(track);
  if (records == nullptr) return;
  for (SectorRecord& record : *records) {
    if (record.r != r || offset >= record.data.size()) continue;
    // A sector too short for the text gets what fits.
    const std::size_t room = record.data.size() - offset;
    const std::size_t length = std::strlen(text) < room ? std::strlen(text) : room;
    std::memcpy(record.data.data() + offset, text, length);
  }
}

}  // namespace

DiskBuilder::DiskBuilder(std::string name) : name_(std::move(name)) {}

DiskBuilder& DiskBuilder::SetName(std::string name) {
  name_ = std::move(name);
  return *this;
}

DiskBuilder& DiskBuilder::SetMediaType(std::uint8_t type) {
  mediaType_ = type;
  return *this;
}

DiskBuilder& DiskBuilder::SetWriteProtect(std::uint8_t value) {
  writeProtect_ = value;
  return *this;
}

DiskBuilder& DiskBuilder::SetDiskSizeField(std::uint32_t size) {
  diskSizeField_ = size;
  return *this;
}

DiskBuilder& DiskBuilder::SetTrackOffsetField(int track, std::uint32_t offset) {
  trackOffsetFields_[track] = offset;
  return *this;
}

DiskBuilder& DiskBuilder::SetTrack(int track, std::vector<SectorRecord> records) {
  tracks_[track] = std::move(records);
  return *this;
}

DiskBuilder& DiskBuilder::RemoveTrack(int track) {
  tracks_.erase(track);
  return *this;
}

DiskBuilder& DiskBuilder::SetSectorData(int track, int r, Bytes data) {
  if (std::vector<SectorRecord>* records = Track(track)) {
    for (SectorRecord& record : *records) {
      if (record.r == r) {
        record.data = std::move(data);
        break;
      }
    }
  }
  return *this;
}

std::vector<SectorRecord>* DiskBuilder::Track(int track) {
  auto found = tracks_.find(track);
  return found == tracks_.end() ? nullptr : &found->second;
}

Bytes DiskBuilder::Build() const {
  Bytes out(HEADER_SIZE, 0);
  std::memcpy(out.data(), name_.data(), name_.size() < 16 ? name_.size() : 16);
  out[0x1A] = writeProtect_;
  out[0x1B] = mediaType_;
  for (const auto& [track, records] : tracks_) {
    if (track >= 0 && track < 164) EncodeLe32(out.data() + 0x20 + 4 * track, static_cast<std::uint32_t>(out.size()));
    for (const SectorRecord& record : records) {
      const Bytes bytes = RecordBytes(record);
      out.insert(out.end(), bytes.begin(), bytes.end());
    }
  }
  for (const auto& [track, offset] : trackOffsetFields_) {
    if (track >= 0 && track < 164) EncodeLe32(out.data() + 0x20 + 4 * track, offset);
  }
  EncodeLe32(out.data() + 0x1C, diskSizeField_.value_or(static_cast<std::uint32_t>(out.size())));
  return out;
}

std::uint8_t PatternByte(std::uint32_t seed, int track, int r, int offset) {
  std::uint32_t x = seed * 0x9E3779B1u ^ static_cast<std::uint32_t>(track) * 0x85EBCA77u ^
                    static_cast<std::uint32_t>(r) * 0xC2B2AE3Du ^ static_cast<std::uint32_t>(offset) * 0x27D4EB2Fu;
  x ^= x >> 15;
  x *= 0x2C1B3C6Du;
  x ^= x >> 12;
  return static_cast<std::uint8_t>(x);
}

Bytes PatternSector(std::uint32_t seed, int track, int r) {
  Bytes data(STANDARD_SECTOR_SIZE);
  for (int i = 0; i < STANDARD_SECTOR_SIZE; ++i) data[i] = PatternByte(seed, track, r, i);
  return data;
}

std::vector<SectorRecord> StandardTrack(std::uint32_t seed, int track) {
  std::vector<SectorRecord> records;
  for (int r = 1; r <= STANDARD_SECTORS; ++r) {
    SectorRecord record;
    record.c = static_cast<std::uint8_t>(track >> 1);
    record.h = static_cast<std::uint8_t>(track & 1);
    record.r = static_cast<std::uint8_t>(r);
    record.n = 1;
    record.count = STANDARD_SECTORS;
    record.data = PatternSector(seed, track, r);
    records.push_back(std::move(record));
  }
  return records;
}

DiskBuilder StandardDisk(std::uint32_t seed, const std::vector<int>& tracks) {
  DiskBuilder disk;
  if (tracks.empty()) {
    for (int track = 0; track < STANDARD_TRACKS; ++track) disk.SetTrack(track, StandardTrack(seed, track));
  } else {
    for (int track : tracks) disk.SetTrack(track, StandardTrack(seed, track));
  }
  return disk;
}

void PutDiskASignature(DiskBuilder& disk) { PutText(disk, 0, 2, 2, "SOUND ON"); }

void PutDiskBSignature(DiskBuilder& disk) { PutText(disk, 0, 8, 11, "33QQQQ3GG"); }

DiskBuilder DiskA(std::uint32_t seed, const std::vector<int>& tracks) {
  DiskBuilder disk = StandardDisk(seed, tracks);
  disk.SetName("DISK A");
  PutDiskASignature(disk);
  return disk;
}

DiskBuilder DiskB(std::uint32_t seed, const std::vector<int>& tracks) {
  DiskBuilder disk = StandardDisk(seed, tracks);
  disk.SetName("DISK B");
  PutDiskBSignature(disk);
  return disk;
}

std::vector<int> DiskAPlanTracks() { return {0, 2, 3, 4, 5, 6, 7, 8, 36, 37, 38, 39}; }

std::vector<int> DiskBPlanTracks() { return {0, 78, 79}; }

Bytes WithShortTrackTable(const Bytes& disk) {
  constexpr std::size_t TABLE = 0x20;
  constexpr std::size_t SHORT_END = TABLE + 4 * 160;
  Bytes out = disk;
  out.erase(out.begin() + SHORT_END, out.begin() + SHORT_END + 16);
  auto lessBy16 = [&](std::size_t at) {
    const std::uint32_t value = ReadLe32(out.data() + at);
    if (value != 0) EncodeLe32(out.data() + at, value - 16);
  };
  lessBy16(0x1C);
  for (std::size_t k = 0; k < 160; ++k) lessBy16(TABLE + 4 * k);
  return out;
}

Bytes RawSectors(DiskBuilder disk) {
  Bytes raw;
  for (int track = 0; track < 164; ++track) {
    const std::vector<SectorRecord>* records = disk.Track(track);
    if (records == nullptr) continue;
    for (const SectorRecord& record : *records) raw.insert(raw.end(), record.data.begin(), record.data.end());
  }
  return raw;
}

Bytes Concat(const std::vector<Bytes>& parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

Bytes RecordBytes(const SectorRecord& record) {
  Bytes out(RECORD_HEADER_SIZE + record.data.size(), 0);
  out[0] = record.c;
  out[1] = record.h;
  out[2] = record.r;
  out[3] = record.n;
  EncodeLe16(out.data() + 4, record.count);
  out[6] = record.density;
  out[7] = record.deleted;
  out[8] = record.status;
  EncodeLe16(out.data() + 14, record.dataLengthField.value_or(static_cast<std::uint16_t>(record.data.size())));
  std::copy(record.data.begin(), record.data.end(), out.begin() + RECORD_HEADER_SIZE);
  return out;
}

bool WriteSparse(const std::string& path, const std::vector<Piece>& pieces, std::int64_t size) {
  // A stream's offsets are 64 bits wide everywhere, where fseek's are not.
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  std::int64_t end = 0;
  for (const Piece& piece : pieces) {
    file.seekp(static_cast<std::streamoff>(piece.offset));
    file.write(reinterpret_cast<const char*>(piece.bytes.data()), static_cast<std::streamsize>(piece.bytes.size()));
    end = std::max(end, piece.offset + static_cast<std::int64_t>(piece.bytes.size()));
  }
  // A last zero byte makes the file its full size; the rest stays a hole.
  if (end < size) {
    file.seekp(static_cast<std::streamoff>(size - 1));
    file.put('\0');
  }
  file.flush();
  return static_cast<bool>(file);
}

namespace {

// The data length of chain record i in each layout.
std::uint16_t ChainDataLength(ChainLayout layout, int i) {
  switch (layout) {
    case ChainLayout::FAR_RECORDS:
      return 32 * 1024 - RECORD_HEADER_SIZE;
    case ChainLayout::ALTERNATING:
      return i % 2 == 0 ? 32 * 1024 : 0;
    case ChainLayout::DEEP_LEADS:
      return 8192;
    case ChainLayout::NEAR_RECORDS:
    case ChainLayout::LEADS:
      break;
  }
  return 4095;
}

}  // namespace

bool WriteChainedDiskAImage(const std::string& path, int disks, ChainLayout layout) {
  // With its lead record, disk 0's walk takes exactly the most records any
  // walk takes.
  constexpr int CHAIN_RECORDS = 65534;
  const bool everyTrack = layout != ChainLayout::FAR_RECORDS && layout != ChainLayout::NEAR_RECORDS;
  // Each track's walk passes through `depth` leads of its own.
  const int depth = layout == ChainLayout::DEEP_LEADS ? 2 : 1;
  const int leads = (everyTrack ? 164 : 1) * depth;
  const std::int64_t leadsSize = static_cast<std::int64_t>(leads) * RECORD_HEADER_SIZE;

  // The sectors every disk's plan reads, from its seed's Disk A, at the
  // chain's end.
  Bytes wanted;
  int wantedRecords = 0;
  DiskBuilder source = DiskA(1, DiskAPlanTracks());
  for (int track : DiskAPlanTracks()) {
    for (SectorRecord record : *source.Track(track)) {
      record.count = 0xFFFF;
      const Bytes bytes = RecordBytes(record);
      wanted.insert(wanted.end(), bytes.begin(), bytes.end());
      ++wantedRecords;
    }
  }

  // The fillers, and where each starts; disk 0 and its leads come first.
  const int fillers = CHAIN_RECORDS - wantedRecords;
  std::vector<std::int64_t> at(static_cast<std::size_t>(fillers) + 1);
  at[0] = HEADER_SIZE + leadsSize;
  for (int i = 0; i < fillers; ++i) at[i + 1] = at[i] + RECORD_HEADER_SIZE + ChainDataLength(layout, i);

  // Disk k > 0 lives in the data of the (k-1)-th filler that has room for
  // its header and leads; its leads reach the filler after it.
  std::vector<std::int64_t> base = {0};
  std::vector<int> host = {-1};
  for (int i = 0; i < fillers && static_cast<int>(base.size()) < disks; ++i) {
    if (ChainDataLength(layout, i) < HEADER_SIZE + leadsSize) continue;
    base.push_back(at[i] + RECORD_HEADER_SIZE);
    host.push_back(i);
  }
  if (static_cast<int>(base.size()) < disks) return false;

  std::vector<Piece> pieces;
  SectorRecord filler;
  filler.c = filler.h = filler.r = filler.n = 0xEE;
  filler.count = 0xFFFF;
  for (int i = 0; i < fillers; ++i) {
    filler.dataLengthField = ChainDataLength(layout, i);
    pieces.push_back({at[i], RecordBytes(filler)});
  }
  for (int k = 0; k < disks; ++k) {
    DiskBuilder disk("CHAIN A");
    // The last disk reaches as far as offsets go, so the scan ends there.
    disk.SetDiskSizeField(k + 1 < disks ? static_cast<std::uint32_t>(base[k + 1] - base[k]) : 0x7FFFFFFFu);
    const std::vector<int> plannedTracks = DiskAPlanTracks();
    for (int track = 0; track < 164; ++track) {
      const bool planned = std::find(plannedTracks.begin(), plannedTracks.end(), track) != plannedTracks.end();
      if (everyTrack) {
        disk.SetTrackOffsetField(track, static_cast<std::uint32_t>(HEADER_SIZE + track * RECORD_HEADER_SIZE));
      } else if (planned) {
        disk.SetTrackOffsetField(track, HEADER_SIZE);
      }
    }
    pieces.push_back({base[k], disk.Build()});
    const std::int64_t joins = at[static_cast<std::size_t>(host[k] + 1)];
    const int perLevel = leads / depth;
    for (int t = 0; t < leads; ++t) {
      const std::int64_t leadAt = base[k] + HEADER_SIZE + t * RECORD_HEADER_SIZE;
      // A lead of the first level reaches its own lead of the next.
      const std::int64_t next =
          t + perLevel < leads ? base[k] + HEADER_SIZE + (t + perLevel) * RECORD_HEADER_SIZE : joins;
      SectorRecord lead;
      lead.c = lead.h = lead.r = lead.n = 0xEE;
      lead.count = 0xFFFF;
      lead.dataLengthField = static_cast<std::uint16_t>(next - (leadAt + RECORD_HEADER_SIZE));
      pieces.push_back({leadAt, RecordBytes(lead)});
    }
  }
  const std::int64_t end = at[static_cast<std::size_t>(fillers)];
  pieces.push_back({end, wanted});
  return WriteSparse(path, pieces, end + static_cast<std::int64_t>(wanted.size()));
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  // No fwrite for nothing: an empty vector's data() may be null, which
  // fwrite's declaration forbids.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

}  // namespace d88
