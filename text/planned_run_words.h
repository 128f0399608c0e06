// What the cut and the listing say of a planned file's run
// (disk/planned_run.h): its doubtful sectors and repairs, in words.

#ifndef D88EXTRACT_TEXT_PLANNED_RUN_WORDS_H_
#define D88EXTRACT_TEXT_PLANNED_RUN_WORDS_H_

#include <string>
#include <vector>

#include "disk/planned_run.h"
#include "text/messages.h"

namespace d88 {

// The warnings the run gives about its file, in words: the sectors read
// past a short length field (with `withRepairs`: the listing names that
// repair once, under the disk), the missing and short sectors, the marked
// ones and those stored in FM, and the copies. Empty for a run read whole
// from unmarked single copies.
std::vector<Reason> DescribePlannedRun(const PlannedRun& run, bool withRepairs);

}  // namespace d88

#endif  // D88EXTRACT_TEXT_PLANNED_RUN_WORDS_H_
