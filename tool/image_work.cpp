/*
 * Sends each image of an input to one kind of work, tried in the order JSON listing, text listing,
 * split, cut. Member, PassedOver and Damage feed the listings alone, so a run that cuts or splits
 * gets no output from them. Take applies the --disk choice before the work starts, and Finish,
 * called after the last image, reports a chosen member that no image matched. The two share
 * memberFound_, which also keeps a refusal from being reported twice.
 */
#include "tool/image_work.h"

#include "image/d88_format.h"
#include "tool/json_listing.h"
#include "tool/listing.h"
#include "tool/messages.h"
#include "tool/split.h"

// Splits at the last colon, so a member name may hold colons itself: "a:b:3" gives member "a:b"
// and disk 3. For ":3" the result is false although `choice` has been filled in by then.
bool ParseDiskChoice(const std::string& text, DiskChoice* choice) {
  const std::size_t colon = text.rfind(':');
  const std::string number = colon == std::string::npos ? text : text.substr(colon + 1);
  // At most two digits, all decimal, so std::stoi can neither throw nor overflow; "07" is 7, "007"
  // is refused.
  if (number.empty() || number.size() > 2 || number.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const int index = std::stoi(number);
  if (index >= MAX_DISKS) return false;
  choice->given = true;
  choice->index = index;
  choice->memberGiven = colon != std::string::npos;
  choice->member = choice->memberGiven ? text.substr(0, colon) : std::string();
  return !choice->memberGiven || !choice->member.empty();
}

ImageWork::ImageWork(D88Image& image, std::uint8_t* buffer, Env* env, CharsetPolicy& text, const RunChoices& choices,
                     Cutter& cutter, JsonListing* json, Splitter* splitter)
    : image_(image),
      buffer_(buffer),
      env_(env),
      text_(text),
      choices_(choices),
      cutter_(cutter),
      json_(json),
      splitter_(splitter) {}

void ImageWork::Member(const std::string& shownOnStdout, const ArchiveMember& member, const std::string& failure) {
  if (json_ != nullptr) {
    json_->Member(member, failure);
  } else if (choices_.list) {
    ListMember(shownOnStdout, member.size, failure, member.opened);
  }
}

void ImageWork::PassedOver(const std::string& shownOnStdout, const ArchiveMember& member, const std::string& why) {
  if (json_ != nullptr) {
    json_->Member(member, "", why);
  } else if (choices_.list) {
    ListMember(shownOnStdout, 0, why, false);
  }
}

// `words` is called only where a listing will show the result, with the stream that decides how
// names are written.
void ImageWork::Damage(const std::function<std::string(std::FILE*)>& words) {
  if (json_ != nullptr) {
    json_->Damage(words(nullptr));
  } else if (choices_.list) {
    ListDamage(words(stdout));
  }
}

std::string ImageWork::NameInUtf8(const std::string& name, bool isUtf8) { return json_->Utf8Name(name, isUtf8); }

bool ImageWork::Refuse(const ImageOfInput& taken, const std::string& reason) {
  ReportError(taken.subject, reason);
  if (json_ != nullptr) json_->ImageFailed(taken, reason);
  // Set even when the member does not exist, or Finish would report it a second time.
  memberFound_ = true;  // said
  return false;
}

bool ImageWork::Take(const ImageOfInput& taken) {
  const DiskChoice& disk = choices_.disk;
  std::int32_t only = -1;
  if (disk.given) {
    if (disk.memberGiven) {
      // The name as typed, in the locale's character set, shown as the
      // member's name is shown on standard error, whatever that is.
      const std::string typed = text_.Path(stderr, disk.member);
      if (taken.memberShown.empty()) {
        return Refuse(taken, NoSuchMember(typed));
      }
      // Another member's image is no failure: true lets the walk go on to the next one.
      if (taken.memberShown != typed && taken.memberShown != disk.member && taken.memberName != disk.member) {
        return true;
      }
      memberFound_ = true;
    }
    // An image without a D88 disk or with a read error counts 0 disks, so every index is refused;
    // with 3 disks, 0 to 2 pass.
    const std::int32_t count = taken.notD88.empty() && image_.GetError() == 0 ? ListedDiskCount(image_) : 0;
    if (disk.index >= count) return Refuse(taken, NoSuchDisk(disk.index, count));
    only = disk.index;
  }
  if (json_ != nullptr) return json_->Image(taken, only);
  if (choices_.list) {
    return ListImage(image_, buffer_, env_, text_, taken.subject.c_str(), choices_.tracks, taken.notD88, only);
  }
  if (splitter_ != nullptr) return splitter_->Split(taken, only);
  cutter_.WalkOnlyDisk(only);
  return cutter_.CutImage(taken.subject, taken.memberShown);
}

void ImageWork::Broke(const std::string& path, const std::string& reason) {
  ReportError(path, reason);
  if (json_ != nullptr) json_->InputError(reason);
}

bool ImageWork::Finish(const std::string& path) {
  if (!choices_.disk.memberGiven || memberFound_) return true;
  Broke(path, NoSuchMember(text_.Path(stderr, choices_.disk.member)));
  return false;
}
