// How an archive's member is named and what is said of it, in the form a
// stream or a view wants its names (NameForm): the archives it lies in,
// its own name (or its place, where it has none), and the words for what
// failed of it or of the archive around it (text/messages.h).

#ifndef D88EXTRACT_TEXT_MEMBER_WORDS_H_
#define D88EXTRACT_TEXT_MEMBER_WORDS_H_

#include <cstdio>
#include <functional>
#include <string>

#include "input/archive_reader.h"
#include "system/env.h"
#include "text/charset_policy.h"
#include "text/messages.h"

namespace d88 {

// A stored name (Shift_JIS, or UTF-8 with isUtf8) as one form shows it.
using NameForm = std::function<std::string(const std::string& name, bool isUtf8)>;

// Names as they are shown on `stream`.
NameForm NamesOn(CharsetPolicy& text, std::FILE* stream);

// The archives inside the input that `member` lies in, each followed by ": ".
std::string MemberInside(const ArchiveMember& member, const NameForm& form);
// Those, then its own name.
std::string MemberShown(const ArchiveMember& member, const NameForm& form);
// What is said of a damaged part of the archive (member.kind ARCHIVE_DAMAGE
// or DAMAGED_HEADER), without the archives it lies in (MemberInside).
Reason DamageWords(const ArchiveMember& member, const NameForm& form, Env* env);
// What could not be read of a member that is a file; empty when nothing.
Reason MemberFailureWords(const ArchiveMember& member, Env* env);

}  // namespace d88

#endif  // D88EXTRACT_TEXT_MEMBER_WORDS_H_
