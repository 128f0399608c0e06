#include "text/member_words.h"

#include "text/messages.h"

namespace d88 {

namespace {

std::string OneName(const std::string& name, bool isUtf8, std::int32_t place, const NameForm& form) {
  return place > 0 ? MemberPlace(place) : form(name, isUtf8);
}

}  // namespace

NameForm NamesOn(CharsetPolicy& text, std::FILE* stream) {
  return [&text, stream](const std::string& name, bool isUtf8) {
    return isUtf8 ? text.Utf8Name(stream, name)
                  : text.Name(stream, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
  };
}

std::string MemberInside(const ArchiveMember& member, const NameForm& form) {
  std::string names;
  for (const MemberName& within : member.within) names += OneName(within.name, within.isUtf8, within.place, form) + ": ";
  return names;
}

std::string MemberShown(const ArchiveMember& member, const NameForm& form) {
  return MemberInside(member, form) + OneName(member.name, member.nameIsUtf8, member.namePlace, form);
}

Reason DamageWords(const ArchiveMember& member, const NameForm& form, Env* env) {
  if (member.kind == MemberKind::ARCHIVE_DAMAGE) return DamageReadAround(member.failure, env);
  // Named by the member before it.
  const std::string before = member.name.empty() && member.namePlace == 0
                                 ? std::string()
                                 : OneName(member.name, member.nameIsUtf8, member.namePlace, form);
  return DamagedHeader(before, member.failure, member.endsArchive, env);
}

Reason MemberFailureWords(const ArchiveMember& member, Env* env) {
  if (member.archiveBroke) return DescribeFailure(member.failure, env);
  if (member.failure.failed()) return DescribeMemberFailure(member.failure, member.endsArchive, env);
  return Reason();
}

}  // namespace d88
