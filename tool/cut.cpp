#include "tool/cut.h"

#include <cstdio>
#include <cstring>

#include "tool/messages.h"
#include "tool/report.h"

Cutter::Cutter(D88Image& image, std::uint8_t* buffer, Env* env, TextPolicy& text, const FileIdentity& input)
    : image_(image), buffer_(buffer), env_(env), text_(text), input_(input) {}

bool Cutter::ReadFailed() {
  if (image_.GetError() == 0) return false;
  ReportError(imageName_.c_str(), env_->Describe(image_.GetError()).c_str());
  failed_ = true;
  return true;
}

std::string Cutter::ReadSubject(const char* name) const {
  return members_.empty() || members_.back().empty() ? std::string(name) : imageName_ + ": " + name;
}

bool Cutter::CutFile(const char* name, std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                     std::int32_t n, std::int32_t skip, std::int32_t length) {
  if (skip < 0 || length < 0 || skip > CUT_BUFFER_SIZE - length) return false;
  const std::int32_t wanted = skip + length;
  const std::int32_t got = image_.ReadSectors(track, c, h, r, n, buffer_, wanted);
  // Bytes that came before a failed read are no file.
  if (image_.GetError() != 0) return false;
  if (got <= 0) {
    if (wanted > 0) {
      ReportErrorf(ReadSubject(name).c_str(), "not written: track %d (C %d, H %d, R %d) not found",
                   static_cast<int>(track), static_cast<int>(c), static_cast<int>(h), static_cast<int>(r));
    }
    return false;
  }

  std::printf("cutting ... %s\n", name);
  if (got < wanted) {
    // The file keeps its full length, but what could not be read is zeros,
    // never bytes left in the buffer by an earlier read or disk.
    std::memset(buffer_ + got, 0, static_cast<std::size_t>(wanted - got));
    const std::int32_t kept = got > skip ? got - skip : 0;
    ReportErrorf(ReadSubject(name).c_str(), "only %d of %d bytes could be read; the rest is zeros",
                 static_cast<int>(kept), static_cast<int>(length));
  }
  if (env_->IsSameFile(name, input_)) {
    ReportError(name, "is the image being read; not overwritten");
    failed_ = true;
    return false;
  }
  const int error = env_->ReplaceFile(name, buffer_ + skip, static_cast<std::size_t>(length));
  if (error != 0) {
    ReportError(name, env_->Describe(error).c_str());
    failed_ = true;
    return false;
  }
  const std::int32_t disk = image_.GetCurrentDisk();
  const auto current = static_cast<std::int32_t>(members_.size()) - 1;
  for (std::int32_t i = 0; i < cutsMadeCount_; ++i) {
    if (std::strcmp(cutsMade_[i].name, name) != 0) continue;
    if (cutAgainCount_ < MAX_PLANNED_CUTS) cutAgain_[cutAgainCount_++] = cutsMade_[i];
    cutsMade_[i].disk = disk;
    cutsMade_[i].image = current;
    return true;
  }
  if (cutsMadeCount_ < MAX_PLANNED_CUTS) {
    std::snprintf(cutsMade_[cutsMadeCount_].name, sizeof(cutsMade_[0].name), "%s", name);
    cutsMade_[cutsMadeCount_].disk = disk;
    cutsMade_[cutsMadeCount_++].image = current;
  }
  return true;
}

// One line for each earlier disk whose files this disk replaced.
void Cutter::WarnAboutReplacedNames(std::int32_t disk) {
  bool said[MAX_PLANNED_CUTS] = {};
  const auto current = static_cast<std::int32_t>(members_.size()) - 1;
  for (std::int32_t i = 0; i < cutAgainCount_; ++i) {
    if (said[i]) continue;
    const CutRecord& earlier = cutAgain_[i];
    std::string names;
    std::int32_t count = 0;
    for (std::int32_t j = i; j < cutAgainCount_; ++j) {
      if (cutAgain_[j].disk != earlier.disk || cutAgain_[j].image != earlier.image) continue;
      said[j] = true;
      names += (count++ == 0 ? "" : ", ") + std::string(cutAgain_[j].name);
    }
    // Within one image, disks are told by number; across an archive's
    // members, by member and number.
    std::string subject = "disk " + std::to_string(disk);
    std::string from = "disk " + std::to_string(earlier.disk);
    if (!members_[static_cast<std::size_t>(current)].empty()) {
      subject = imageName_ + ": " + subject;
      if (earlier.image != current) from = members_[static_cast<std::size_t>(earlier.image)] + ", " + from;
    }
    ReportErrorf(subject.c_str(), "cuts %s again; %s the %s from %s", names.c_str(),
                 count == 1 ? "it replaces" : "they replace", count == 1 ? "file" : "files", from.c_str());
  }
  cutAgainCount_ = 0;
}

void Cutter::CutDisk(DiskKind kind) {
  PlannedCut cuts[MAX_PLANNED_CUTS];
  const std::int32_t count = PlanCuts(kind, cuts);
  // Stops at the first reader error, which WalkDisks reports.
  for (std::int32_t i = 0; i < count && image_.GetError() == 0; ++i) {
    const PlannedCut& cut = cuts[i];
    CutFile(cut.name, cut.track, cut.c, cut.h, cut.r, cut.n, cut.skip, cut.length);
  }
  WarnAboutReplacedNames(image_.GetCurrentDisk());
}

bool Cutter::CutImage(const std::string& imageName, const std::string& member) {
  imageName_ = imageName;
  members_.push_back(member);
  const bool failedBefore = failed_;
  // Set aside so that the result speaks for this image alone; an earlier failure is put back
  // afterwards.
  failed_ = false;
  const bool walked = WalkDisks();
  failed_ = failed_ || failedBefore;
  return walked;
}

bool Cutter::WalkDisks() {
  if (ReadFailed()) return false;
  const std::int32_t count = image_.GetDiskCount();
  std::int64_t from = 0;
  std::int64_t to = 0;
  if (image_.HasDataAfterLastDisk(&from, &to)) {
    ReportErrorf(imageName_.c_str(), "more data after the 64th disk, from offset %lld to %lld (ignored)",
                 static_cast<long long>(from), static_cast<long long>(to));
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (!image_.SelectDisk(i)) {
      // Every disk the scan found has a header; one that cannot be read now
      // was lost with a file that changed while it was read.
      if (!ReadFailed()) {
        ReportErrorf(imageName_.c_str(), "disk %d: its header can no longer be read; the file has changed",
                     static_cast<int>(i));
        failed_ = true;
      }
      break;
    }
    image_.SetSectorRange(1, 16);
    const Recognition seen = RecogniseDisk(image_, buffer_);
    if (seen.kind != DiskKind::NEITHER) {
      recognised_ = true;
      text_.WriteLine(stdout, seen.kind == DiskKind::DISK_A ? DISK_A_MESSAGE : DISK_B_MESSAGE);
      CutDisk(seen.kind);
    }
    if (ReadFailed()) break;
  }
  return !failed_;
}
