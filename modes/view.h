// What a run does with what it reads, chosen once per run: cut, split,
// list as text, list as data (NewView). The run loop (app/run.h) hands the
// view its events (modes/run_events.h) in order; each view renders them in
// its own form and does its own work on each image (the cut writes files,
// the listing writes lines). What every mode says alike (an input that
// does not open, a damaged archive on standard error) the loop says itself.
//
// One View serves one run, one input after another. Single-threaded.

#ifndef D88EXTRACT_MODES_VIEW_H_
#define D88EXTRACT_MODES_VIEW_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/d88_image.h"
#include "modes/cut.h"
#include "modes/run_events.h"
#include "system/env.h"
#include "text/charset_policy.h"

namespace d88 {

class OutputPlace;

enum class Mode { CUT, SPLIT, LIST, LIST_JSON };

// What a view is made with.
struct ViewSetup {
  Mode mode = Mode::CUT;
  bool tracks = false;        // a text listing: every track's records too
  bool keepOld = false;       // a cut or split: a file at an output name is kept
  bool tellEachInput = false; // a line for each input, as --each gives
  bool sayWhereToReadMore = false;  // a cut of one input that found nothing says where to read more
  // A cut or split: told of each set begun and of each file it meant to
  // write, after what is said of it (nullptr: no one).
  RunListener* listener = nullptr;
};

class View {
 public:
  virtual ~View() = default;

  // Whether the view writes files (where the run's output directory is
  // needed at all).
  virtual bool Writes() const = 0;

  virtual void RunBegun() {}
  virtual void InputBegun(const InputBegun&) {}
  virtual void InputNotOpened(const InputNotOpened&) {}
  virtual void InputPassedOver(const InputPassedOver&) {}
  // `place`: where the input's files go, set by set; nullptr: straight
  // into `into` (nullptr: the working directory), with no sets.
  virtual void InputOpened(const InputOpened&, OutputPlace* place, const Directory* into) {
    (void)place;
    (void)into;
  }
  virtual void Member(const MemberMet&) {}
  virtual void PassedOver(const MemberMet&) {}
  virtual void Damage(const ArchiveDamage&) {}
  // The image is open in the reader, before --disk is asked of it.
  virtual void ImageOpened(const ImageOfInput&) {}
  // Does the view's work on the image (only disk `onlyDisk` of it when not
  // -1); false when a read or a write failed (said).
  virtual bool Image(const ImageOfInput& image, std::int32_t onlyDisk) = 0;
  virtual void Refused(const ImageRefused&, const std::string& reason) { (void)reason; }
  // The input failed as a whole, for `reason` (said on standard error).
  virtual void InputFailed(const std::string& reason) { (void)reason; }
  // What the input yielded so far (the loop completes InputFinished with it).
  virtual void Conclude(InputFinished* finished) { (void)finished; }
  virtual void InputFinished(const InputFinished&) {}
  virtual void RunFinished() {}
};

// Who watches a run besides the view its mode chooses (the JSON report of
// a cut, modes/json_report.h): handed that view to wrap, so that it sees
// every event first, and told of the sets, disks and files as a
// RunListener is. Through this interface the run loop needs no watcher's
// code of its own.
class RunWatcher : public RunListener {
 public:
  // `view`, wrapped: each event to the watcher, then to `view`.
  virtual std::unique_ptr<View> Watch(std::unique_ptr<View> view) = 0;
};

// The view of `setup.mode`, reading with `image` through `buffer`
// (CUT_BUFFER_SIZE bytes).
std::unique_ptr<View> NewView(const ViewSetup& setup, D88Image& image, std::uint8_t* buffer, Env* env,
                              CharsetPolicy& text);

}  // namespace d88

#endif  // D88EXTRACT_MODES_VIEW_H_
