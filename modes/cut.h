// The cut: walks every disk of the open image, recognises Disk A and Disk B
// and writes the files of their plans into the working directory, or the
// directory it is given (WriteInto).
//
// A Cutter holds what one walk needs: the reader and the shared buffer it
// reads into, the system layer that writes the files, the identity of the
// image (no output ever replaces it), the record of the names cut so far,
// and whether anything failed. Messages go to standard output as they
// happen: the recognition lines, then "cutting ... NAME" before each file.
// Warnings and errors go to standard error: a run that stops early (the
// file keeps its length, zeros for what could not be read), a planned file
// that could not be cut at all, names cut again by a later disk, outputs
// that could not be written and failed reads; and with keepOld, each file
// kept because one of its name was there already.

#ifndef D88EXTRACT_MODES_CUT_H_
#define D88EXTRACT_MODES_CUT_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "disk/plans.h"
#include "image/d88_image.h"
#include "modes/run_events.h"
#include "system/env.h"
#include "text/charset_policy.h"

namespace d88 {

class Cutter {
 public:
  // `keepOld`: a file already at an output name is kept, and said so.
  Cutter(D88Image& reader, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const FileIdentity& input,
         bool keepOld = false);

  // Walks every disk of the image open in the reader, in order; false when a
  // read or a write failed (each said on standard error), the walk having
  // gone on where it could. `imageName` names the image in messages; an
  // archive member's is "ARCHIVE: MEMBER", and `member` its own name
  // (empty for a bare image). Names cut again are told across images.
  bool CutImage(const std::string& imageName, const std::string& member = "");

  // Whether the walk recognised a disk.
  bool Recognised() const { return recognised_; }

  // The files go into `directory` from here on (nullptr, as at first: the
  // working directory). Not owned; it outlives the walk.
  void WriteInto(const Directory* directory) { into_ = directory; }

  // Only disk `index` of each image is walked (-1: every disk).
  void WalkOnlyDisk(std::int32_t index) { onlyDisk_ = index; }

  // Called after a disk is recognised and before its files are cut; false
  // (said already) passes the disk over as a failure. For runs that put
  // each set of disks into a directory of its own (modes/output_place.h).
  void BeforeEachCut(std::function<bool(DiskKind)> beforeCut) { beforeCut_ = std::move(beforeCut); }

  // Called with what came of each file the walk meant to write (its set
  // left 0, for the caller to fill in), after what is said of it.
  void OnEachFile(std::function<void(const FileDone&)> onFile) { onFile_ = std::move(onFile); }

  // Called with each disk recognised, once its set is begun and before its
  // files are cut (its set left 0, as OnEachFile's).
  void OnEachDisk(std::function<void(const DiskTaken&)> onDisk) { onDisk_ = std::move(onDisk); }

  // From here on, names cut before are no longer told as cut again: the
  // files that follow go elsewhere.
  void ForgetNamesCut() { cutsMadeCount_ = 0; }

  // The files written so far, and those meant and not written (a failure,
  // or a run none of whose sectors could be found; kept ones are neither).
  std::int32_t FilesWritten() const { return filesWritten_; }
  std::int32_t FilesNotWritten() const { return filesNotWritten_; }

  // Reads the run of sectors starting at (track, c, h, r, n) and writes
  // `length` bytes of it, after the first `skip`, to the file `name`,
  // printing "cutting ... NAME". A run that reads nothing writes no file; one
  // that stops early is still written at full length, with zeros for what
  // could not be read. True when the file was written.
  bool CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
               std::int32_t n, std::int32_t skip, std::int32_t length);

 private:
  struct CutRecord {
    char name[8];
    std::int32_t disk;
    std::int32_t image;  // which CutImage call, from 0
  };

  bool WalkDisks();
  void CutDisk(DiskKind kind);
  void WarnAboutReplacedNames(std::int32_t disk);
  bool ReadFailed();
  // What a warning about `name`'s bytes is said of: the name, and in an
  // archive the member it comes from before it.
  std::string ReadSubject(const char* name) const;

  D88Image& image_;
  std::uint8_t* buffer_;
  Env* env_;
  CharsetPolicy& text_;
  FileIdentity input_;
  bool keepOld_;
  std::string imageName_;
  std::vector<std::string> members_;  // each CutImage call's member name
  bool failed_ = false;
  bool recognised_ = false;
  std::int32_t onlyDisk_ = -1;
  std::function<bool(DiskKind)> beforeCut_;
  const Directory* into_ = nullptr;
  std::function<void(const FileDone&)> onFile_;
  std::function<void(const DiskTaken&)> onDisk_;
  // `bytes`: a written file's, for whoever is told of it; `replaces`: it
  // was written over the file of an earlier disk.
  void Done(const char* name, std::int32_t length, FileOutcome outcome, int error = 0, bool isTheInput = false,
            const std::uint8_t* bytes = nullptr, bool replaces = false);
  std::int32_t filesWritten_ = 0;
  std::int32_t filesNotWritten_ = 0;

  // The disk each output name was last cut from, and the names the current
  // disk cut again, with the disk they were cut from before.
  CutRecord cutsMade_[MAX_PLANNED_CUTS] = {};
  std::int32_t cutsMadeCount_ = 0;
  CutRecord cutAgain_[MAX_PLANNED_CUTS] = {};
  std::int32_t cutAgainCount_ = 0;
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_CUT_H_
