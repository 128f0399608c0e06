#include "builder/rar_writer.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace d88 {

namespace {

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(size)));
}

std::uint32_t Crc32(const Bytes& bytes) { return Crc32(bytes.data(), bytes.size()); }

void Append(Bytes* out, const Bytes& bytes) { out->insert(out->end(), bytes.begin(), bytes.end()); }

// 2020-01-01 00:00:00, as an MS-DOS date and time and as a Unix time.
constexpr std::uint32_t DOS_TIME = ((2020 - 1980) << 25) | (1 << 21) | (1 << 16);
constexpr std::uint32_t UNIX_TIME = 1577836800;
constexpr std::uint32_t ARCHIVE_ATTRIBUTE = 0x20;  // FILE_ATTRIBUTE_ARCHIVE

// RAR 4: each block begins with its check (the low 16 bits of the CRC-32 of
// the rest of its header), its type, its flags and its header's size.
void PutRar4Block(Bytes* out, std::uint8_t type, std::uint16_t flags, const Bytes& fields) {
  Bytes header = {type};
  PutLe(&header, flags, 2);
  PutLe(&header, 2 + header.size() + 2 + fields.size(), 2);
  Append(&header, fields);
  PutLe(out, Crc32(header) & 0xFFFF, 2);
  Append(out, header);
}

// RAR 5: numbers of 7 bits a byte, low first, the top bit set on all but
// the last.
void PutVint(Bytes* out, std::uint64_t value) {
  while (value >= 0x80) {
    out->push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out->push_back(static_cast<std::uint8_t>(value));
}

// A RAR 5 header: the CRC-32 of what follows it, the size of the header's
// body, and the body (its type, flags and fields).
void PutRar5Header(Bytes* out, const Bytes& body) {
  Bytes sized;
  PutVint(&sized, body.size());
  Append(&sized, body);
  PutLe(out, Crc32(sized), 4);
  Append(out, sized);
}

}  // namespace

Bytes WriteRar4(const std::vector<ArchiveEntry>& entries) {
  constexpr std::uint8_t MAIN_HEAD = 0x73, FILE_HEAD = 0x74, ENDARC_HEAD = 0x7B;
  constexpr std::uint16_t LONG_BLOCK = 0x8000;  // a data area follows the header
  constexpr std::uint8_t HOST_WIN32 = 2, VERSION_2_9 = 29, METHOD_STORE = 0x30;
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  PutRar4Block(&out, MAIN_HEAD, 0, Bytes(6, 0));  // two reserved fields
  for (const ArchiveEntry& entry : entries) {
    Bytes fields;
    PutLe(&fields, entry.data.size(), 4);  // packed size
    PutLe(&fields, entry.data.size(), 4);  // unpacked size
    fields.push_back(HOST_WIN32);
    PutLe(&fields, Crc32(entry.data), 4);
    PutLe(&fields, DOS_TIME, 4);
    fields.push_back(VERSION_2_9);
    fields.push_back(METHOD_STORE);
    PutLe(&fields, entry.name.size(), 2);
    PutLe(&fields, ARCHIVE_ATTRIBUTE, 4);
    fields.insert(fields.end(), entry.name.begin(), entry.name.end());
    PutRar4Block(&out, FILE_HEAD, LONG_BLOCK, fields);
    Append(&out, entry.data);
  }
  PutRar4Block(&out, ENDARC_HEAD, 0x4000, {});  // the flag archivers set on it: older readers may skip it
  return out;
}

Bytes WriteRar5(const std::vector<ArchiveEntry>& entries) {
  constexpr std::uint64_t MAIN_HEADER = 1, FILE_HEADER = 2, END_HEADER = 5;
  constexpr std::uint64_t HAS_DATA = 0x0002;                  // header flag: a data area follows
  constexpr std::uint64_t HAS_TIME = 0x0002, HAS_CRC = 0x0004;  // file flags
  constexpr std::uint64_t STORE = 0, HOST_WINDOWS = 0;        // the method in bits 7-9 of the compression word
  Bytes out = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00};
  Bytes main;
  PutVint(&main, MAIN_HEADER);
  PutVint(&main, 0);  // header flags
  PutVint(&main, 0);  // archive flags: one volume, not solid
  PutRar5Header(&out, main);
  for (const ArchiveEntry& entry : entries) {
    Bytes file;
    PutVint(&file, FILE_HEADER);
    PutVint(&file, HAS_DATA);
    PutVint(&file, entry.data.size());  // the data area's size
    PutVint(&file, HAS_TIME | HAS_CRC);
    PutVint(&file, entry.data.size());  // unpacked size
    PutVint(&file, ARCHIVE_ATTRIBUTE);
    PutLe(&file, UNIX_TIME, 4);
    PutLe(&file, Crc32(entry.data), 4);
    PutVint(&file, STORE << 7);  // version 0 of the algorithm, not solid, the smallest dictionary
    PutVint(&file, HOST_WINDOWS);
    PutVint(&file, entry.name.size());
    file.insert(file.end(), entry.name.begin(), entry.name.end());
    PutRar5Header(&out, file);
    Append(&out, entry.data);
  }
  Bytes end;
  PutVint(&end, END_HEADER);
  PutVint(&end, 0);  // header flags
  PutVint(&end, 0);  // end flags: the last volume
  PutRar5Header(&out, end);
  return out;
}

}  // namespace d88
