#include "input/nested_archives.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "input/signature.h"

namespace d88 {

namespace {

class NestingReader : public ArchiveReader {
 public:
  NestingReader(std::unique_ptr<ArchiveReader> outer, Env* env, std::shared_ptr<Budget> budget)
      : env_(env), budget_(std::move(budget)) {
    levels_.push_back(Level{nullptr, std::move(outer), MemberName()});
  }

  bool Next(ArchiveMember* member, InputFailure* failure) override {
    retired_.clear();
    for (;;) {
      InputFailure broke;
      if (!levels_.back().reader->Next(member, &broke)) {
        if (levels_.size() == 1) {
          *failure = broke;
          return false;
        }
        // The inner archive is done; one that broke says so as a member of
        // the archive it lies in.
        const MemberName done = levels_.back().name;
        retired_.push_back(std::move(levels_.back()));
        levels_.pop_back();
        if (!broke.failed()) continue;
        *member = ArchiveMember();
        member->within = Within();
        member->name = done.name;
        member->nameIsUtf8 = done.isUtf8;
        member->namePlace = done.place;
        member->failure = broke;
        member->archiveBroke = true;
        return true;
      }
      member->within = Within();
      if (member->source != nullptr) Open(member);
      return true;
    }
  }

 private:
  struct Level {
    std::unique_ptr<Source> bytes;  // the member it was opened from; the outer's are the input's
    std::unique_ptr<ArchiveReader> reader;
    MemberName name;
  };

  static bool LooksLikeArchiveWhole(Source* source) {
    std::vector<std::uint8_t> lead(SIGNATURE_BYTES);
    const std::int32_t got = source->Read(0, lead.data(), SIGNATURE_BYTES);
    return got > 0 && LooksLikeArchive(lead.data(), static_cast<std::size_t>(got));
  }

  // The names of the inner archives open now, outermost first.
  std::vector<MemberName> Within() const {
    std::vector<MemberName> names;
    for (std::size_t i = 1; i < levels_.size(); ++i) names.push_back(levels_[i].name);
    return names;
  }

  // Opens the archive `member` holds, whose members come next; one that
  // holds none, or begins like none (OpenOneLevel looks), is read as the
  // image it may be.
  void Open(ArchiveMember* member) {
    if (levels_.size() >= MAX_ARCHIVES_DEEP) {
      if (!LooksLikeArchiveWhole(member->source.get())) return;
      member->failure = InputFailure::Of(InputFailure::NESTED_TOO_DEEP);
      member->source.reset();
      return;
    }
    // Every reader opened here is read under the one budget of the whole
    // input.
    InputFailure notOpened;
    std::unique_ptr<ArchiveReader> inner =
        ArchiveReader::OpenOneLevel(member->source.get(), env_, &notOpened, budget_);
    if (notOpened.failed()) {
      member->failure = notOpened;
      member->source.reset();
      return;
    }
    if (inner == nullptr) return;
    member->opened = true;
    member->raw2D = false;
    levels_.push_back(Level{std::move(member->source), std::move(inner), MemberName{member->name, member->nameIsUtf8, member->namePlace}});
  }

  Env* env_;
  std::shared_ptr<Budget> budget_;
  std::vector<Level> levels_;  // the input's archive first, the one read now last
  // Archives read to their end, kept to the next call: a member given
  // before may be read in place from their bytes until then.
  std::vector<Level> retired_;
};

}  // namespace

std::unique_ptr<ArchiveReader> OpenNestedArchives(Source* source, Env* env, InputFailure* failure) {
  auto budget = std::make_shared<Budget>(Budget::ForInput(source->Size()));
  std::unique_ptr<ArchiveReader> outer = ArchiveReader::OpenOneLevel(source, env, failure, budget);
  if (outer == nullptr) return nullptr;
  return std::make_unique<NestingReader>(std::move(outer), env, std::move(budget));
}

}  // namespace d88
