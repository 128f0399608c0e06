// The one run loop: executes any Request (app/request.h), one input or
// many, through the view its mode chooses (modes/view.h), handing the view
// the run's events (modes/run_events.h) in order.
//
// A request without --each is a collection of one: its input is opened,
// the output directory (-C) made and entered where the mode writes files
// (a listing writes nothing, so -C is no concern of it), and its files go
// straight there, with no directory of its own and no set directories
// (unless keepSetsApart). With --each the inputs are collected
// (app/inputs.h) and each goes into a directory of its own, told on
// standard output after it.
//
// It uses the program's one reader `image` and one shared buffer
// `cutBuffer`, reaches the system only through `env`, and says everything
// through `text`'s policy. Memory that cannot be had ends the run with an
// error, never an abort. Single-threaded; it may be called again.

#ifndef D88EXTRACT_APP_RUN_H_
#define D88EXTRACT_APP_RUN_H_

#include <cstdint>

#include "app/request.h"
#include "disk/plans.h"
#include "image/d88_image.h"
#include "input/input.h"
#include "system/env.h"
#include "text/charset_policy.h"

namespace d88 {

extern D88Image image;
extern std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

// What came of a request of one input, for a caller that says it in its
// own words (the Windows double-click).
struct RunOutcome {
  bool opened = false;            // the input opened
  std::int32_t images = 0;        // images read in it (an archive's members)
  std::int32_t withoutDisk = 0;   // of them, those that held no D88 disk
  bool recognised = false;        // a Disk A or Disk B was found
  std::int32_t filesWritten = 0;  // files written
  std::int32_t filesNotWritten = 0;  // files meant and not written (modes/run_events.h InputFinished)
};

// Runs `request`; its exit status: 0 after a completed run, 1 when an input
// could not be opened or read, an output not written, or standard output
// not written. `opened`, where not nullptr, is the request's one operand
// opened already; `outcome`, where not nullptr, is filled in (one input).
int RunRequest(const Request& request, Env* env, CharsetPolicy& text, OpenedInput* opened = nullptr,
               RunOutcome* outcome = nullptr);

}  // namespace d88

#endif  // D88EXTRACT_APP_RUN_H_
