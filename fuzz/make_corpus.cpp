// Writes the fuzzers' seed corpus: small images made by the test image
// builder, each under 64 KiB, covering Disk A, Disk B, other disks and
// multi-disk files, sound and damaged; with --archives, the same images in
// archives of every kind read that can be written here (zip, 7z, tar.gz,
// xz, ISO 9660, RAR, RAR 5), archives inside archives, and small ones
// shaped as the decompression bombs (builder/bomb_builder.h) instead;
// fuzz/run.sh adds a cabinet where the system has gcab.
// Usage: make_fuzz_corpus [--archives] FOLDER

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include <archive.h>

#include "builder/archive_builder.h"
#include "builder/bomb_builder.h"
#include "builder/d88_builder.h"
#include "builder/rar_writer.h"

using namespace d88;

int main(int argc, char** argv) {
  const bool archives = argc == 3 && std::string(argv[1]) == "--archives";
  if (argc != 2 && !archives) {
    std::fprintf(stderr, "Usage: %s [--archives] FOLDER\n", argc > 0 ? argv[0] : "make_fuzz_corpus");
    return 1;
  }
  const std::string folder = argv[argc - 1];
  const Bytes diskA = DiskA(1, DiskAPlanTracks()).Build();
  const Bytes diskB = DiskB(2, DiskBPlanTracks()).Build();
  const Bytes smallA = DiskA(3, {0, 2, 36, 39}).Build();
  const Bytes other = StandardDisk(4, {0, 1}).SetName("OTHER").Build();

  Bytes truncatedA = diskA;
  truncatedA.resize(truncatedA.size() / 3);
  DiskBuilder loop = DiskB(5, {0, 78});
  loop.SetDiskSizeField(0);
  DiskBuilder odd = DiskA(6, {0, 2});
  odd.Track(2)->at(3).count = 0;
  odd.Track(2)->at(5).dataLengthField = 300;
  odd.SetTrackOffsetField(3, 0x80000000u).SetTrackOffsetField(4, 0x2B0);

  // The faults other tools write that the reader repairs: short length
  // fields and big-endian counts; a 160-entry table and padding.
  DiskBuilder shortFields = DiskA(7, {0, 2, 3});
  for (SectorRecord& record : *shortFields.Track(2)) record.dataLengthField = 0;
  shortFields.Track(3)->at(4).dataLengthField = 0;
  for (const int track : {0, 3}) {
    for (SectorRecord& record : *shortFields.Track(track)) record.count = 0x1000;
  }
  const Bytes oldTable = Concat({WithShortTrackTable(DiskB(8, {0, 79}).Build()), Bytes(1024, 0x1A)});

  std::vector<std::pair<std::string, Bytes>> seeds = {
      {"disk_a", diskA},
      {"disk_b", diskB},
      {"other", other},
      {"b_other_a", Concat({diskB, other, smallA})},
      {"a_twice", Concat({smallA, smallA})},
      {"truncated_a", truncatedA},
      {"size_zero_b", loop.Build()},
      {"odd_fields_a", odd.Build()},
      {"empty_header", DiskBuilder("EMPTY").Build()},
      {"short_fields_a", shortFields.Build()},
      {"old_table_padded_b", oldTable},
  };
  if (archives) {
    const std::vector<ArchiveEntry> members = {{"A.d88", smallA}, {"note.txt", Bytes(20, 'n')},
                                                                {"B.d88", diskB}};
    seeds = {
        {"zip", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, members)},
        {"7z", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE, members)},
        {"tar_gz", WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_GZIP, members)},
        {"xz", WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_XZ, {{"data", smallA}})},
        // Without the 300 KiB of padding its writer adds for old CD drives.
        {"iso9660", WriteArchive(ARCHIVE_FORMAT_ISO9660, ARCHIVE_FILTER_NONE, {{"A.d88", smallA}}, "iso9660:!pad")},
        {"rar", WriteRar4(members)},
        {"rar5", WriteRar5(members)},
        // The bombs' shapes, small, for mutations near what the budget
        // refuses: a dictionary the checks miss is then an allocation past
        // the fuzzer's limit.
        {"zip_lzma", ZipOfMembers({LzmaMember("A.d88", smallA, 1 << 20)})},
        {"7z_lzma", SevenZipDeclaring("A.d88", smallA, 1 << 20)},
        {"xz_declaring", XzDeclaring(smallA, 1 << 20)},
        {"zip_overlapping", OverlappingZip(4, 4096)},
        {"zip_quoted_overlap", QuotedOverlapZip(4, 4096)},
    };
    // Archives inside archives: a tar in a zip, a gzip stream and a zip in a 7z.
    const Bytes tar = WriteArchive(ARCHIVE_FORMAT_TAR_USTAR, ARCHIVE_FILTER_NONE, members);
    const Bytes gzip = WriteArchive(ARCHIVE_FORMAT_RAW, ARCHIVE_FILTER_GZIP, {{"data", diskB}});
    seeds.push_back({"nested_zip", WriteArchive(ARCHIVE_FORMAT_ZIP, ARCHIVE_FILTER_NONE, {{"set.tar", tar}})});
    seeds.push_back({"nested_7z", WriteArchive(ARCHIVE_FORMAT_7ZIP, ARCHIVE_FILTER_NONE,
                                               {{"B.d88.gz", gzip}, {"in.zip", seeds[0].second}})});
  }
  for (const auto& [name, bytes] : seeds) {
    const std::string path = folder + "/" + name + (archives ? ".bin" : ".d88");
    if (!WriteBytes(path, bytes)) {
      std::perror(path.c_str());
      return 1;
    }
  }
  return 0;
}
