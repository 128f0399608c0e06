// Archives inside archives, opened as they come: a member whose bytes
// begin like an archive or a compressed file (input/signature.h) is opened
// in its turn, its members given next, in their archive's order, each with
// the names of the archives it lies in, and then the members after it.
// Each is read by the rules of every member (input/archive_reader.h); an
// inner archive that cannot be read is a failure of that member, and one
// that breaks part way a failure of that archive after its members.
//
// Archives are opened to MAX_ARCHIVES_DEEP in all, the input's own
// counted: an archive inside that many is a member that is not read
// (NESTED_TOO_DEEP).

#ifndef D88EXTRACT_INPUT_NESTED_ARCHIVES_H_
#define D88EXTRACT_INPUT_NESTED_ARCHIVES_H_

#include <memory>

#include "input/archive_reader.h"
#include "system/env.h"

namespace d88 {

constexpr int MAX_ARCHIVES_DEEP = 4;

// A reader of the archive over `source` (which must outlive it) and of
// every archive inside it, all read under the one budget of the input
// (input/budget.h); nullptr when `source` holds no archive, or one that
// cannot be read from the start (*failure is then set).
std::unique_ptr<ArchiveReader> OpenNestedArchives(Source* source, Env* env, InputFailure* failure);

}  // namespace d88

#endif  // D88EXTRACT_INPUT_NESTED_ARCHIVES_H_
