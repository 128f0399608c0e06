// The JSON report of a cut or a split (--json without --list): one
// document, written on standard output after the run (Write), in the form
// of docs/report.schema.json: each input with the disks recognised in it,
// every file the run meant to write (its path relative to the output
// directory, its set, size, CRC-32 and SHA-1, and whether it was written,
// replaced an earlier disk's, kept, or not written and why), its outcome
// and every warning and error said while it was read, each with its kind,
// subject and values (text/messages.h Reason); and the run's exit status.
//
// The command line makes one for a request with `report` and hands it to
// the run as its watcher (app/request.h). It learns the facts as the run
// goes: the run's events, through the view it watches (Watch), the files and disks through RunListener, and the
// messages as they are written, through MessageObserver. While it lives,
// the cut's own lines go to standard error (text/messages.h CutLines), so
// that standard output holds the document alone; everything written on
// standard error stays as it is. The bytes of each file are hashed from
// the buffer they were written from, never read again; a run without a
// report hashes nothing. One report serves one run. Single-threaded.

#ifndef D88EXTRACT_MODES_JSON_REPORT_H_
#define D88EXTRACT_MODES_JSON_REPORT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "modes/json_listing.h"
#include "modes/run_events.h"
#include "modes/view.h"
#include "system/env.h"
#include "text/charset_policy.h"
#include "text/messages.h"

namespace d88 {

class JsonReport : public RunWatcher, public MessageObserver {
 public:
  // `mode` is CUT or SPLIT; `each` whether inputs go into directories of
  // their own (--each); `cutLines` where the cut's own lines go while the
  // report lives (standard error, where the document takes standard
  // output; standard output for a caller that shows the document itself);
  // `next`, where not nullptr, is told of every set, disk and file too
  // (the request's own listener).
  JsonReport(Mode mode, bool each, std::FILE* cutLines, D88Image& image, std::uint8_t* buffer, Env* env,
             CharsetPolicy& text, RunListener* next);
  ~JsonReport() override;
  JsonReport(const JsonReport&) = delete;
  JsonReport& operator=(const JsonReport&) = delete;

  // `inner`, with every event it is handed seen by the report first.
  std::unique_ptr<View> Watch(std::unique_ptr<View> inner) override;

  // The document, with the run's exit status `status`, on standard output.
  void Write(int status);
  // The same document as text, for a caller that shows it itself.
  std::string Document(int status);

  void Set(const SetBegun& begun) override;
  void Disk(const DiskTaken& taken) override;
  void File(const FileDone& done) override;
  void Said(const SaidMessage& message) override;

 private:
  friend class ReportingView;

  struct Input {
    std::string path;
    std::string outcome;
    bool hasDirectory = false;
    std::string directory;
    std::int32_t sets = 0;
    std::vector<std::string> disks;  // each a JSON object
    struct FileEntry {
      std::string path;
      std::string json;  // the object's members before "replacedLater" and "why"
      bool written = false;
      bool replacedLater = false;
      std::string why;   // a message object, or empty
    };
    std::vector<FileEntry> files;
    std::vector<std::string> messages;
  };

  Input* Current();
  // `taken` among the current input's disks.
  void AddDisk(const DiskTaken& taken);
  void Begin(const std::string& operand);
  void Finish(const InputFinished& finished);
  void Opened();
  void NotOpened();
  void PassedOver(const std::string& operand);
  void MemberMet(const ArchiveMember& member);
  void ImageMet(const ImageOfInput& taken);

  Mode mode_;
  bool each_;
  RunListener* next_;
  JsonListing names_;  // for a member's name in UTF-8, as the listing gives it
  std::vector<Input> inputs_;
  bool inInput_ = false;
  std::vector<std::string> unclaimed_;  // messages said outside any input so far
  std::vector<std::string> runMessages_;
  std::string lastMessage_;  // the current input's last, for a file's why
  std::string member_;       // the member whose images come next, as JSON
  std::string imageMember_;  // the member of the image open: "null" for a bare image
};

}  // namespace d88

#endif  // D88EXTRACT_MODES_JSON_REPORT_H_
