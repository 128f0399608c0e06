#include "input/bomb_check.h"

#include "input/formats/format_bytes.h"
#include "input/formats/sevenzip.h"
#include "input/formats/xz.h"
#include "input/formats/zip.h"

namespace d88 {

namespace {

BombLimits LimitsOf(const Budget& budget) {
  BombLimits limits;
  limits.memory = budget.dictionaryAllowed;
  limits.declaredDictionary = budget.dictionaryDeclaredAllowed;
  return limits;
}

InputFailure FailureOf(const Bomb& bomb) {
  InputFailure failure;
  switch (bomb.kind) {
    case Bomb::NONE: return failure;
    case Bomb::DICTIONARY_TOO_LARGE: failure.kind = InputFailure::DICTIONARY_TOO_LARGE; break;
    case Bomb::INDEX_TOO_LARGE: failure.kind = InputFailure::INDEX_TOO_LARGE; break;
    case Bomb::OVERLAPPING_ENTRIES: failure.kind = InputFailure::OVERLAPPING_ENTRIES; break;
  }
  failure.amount = bomb.amount;
  failure.limit = bomb.limit;
  return failure;
}

}  // namespace

BombCheck CheckForBombs(Source* source, const Budget& budget) {
  BombCheck check;
  std::uint8_t lead[6];
  if (!ReadExactly(source, 0, lead, 6)) return check;
  if (LooksLikeZip(lead, 6) || LooksLikeZipEnd(lead, 6)) {
    const ZipCheck zip = CheckZip(source, LimitsOf(budget));
    check.failure = FailureOf(zip.bomb);
    check.everyLocalHeaderChecked = zip.everyLocalHeaderChecked;
  } else if (LooksLikeXz(lead, 6)) {
    const XzCheck xz = CheckXz(source, 0, source->Size(), -1, LimitsOf(budget));
    check.failure = FailureOf(xz.bomb);
    check.declaredOutput = xz.declaredOutput;
  } else if (LooksLike7z(lead, 6)) {
    check.failure = FailureOf(CheckSevenZip(source, LimitsOf(budget)));
  }
  return check;
}

InputFailure CheckForBombsInZipLocalHeaders(Source* source, const Budget& budget) {
  return FailureOf(CheckZipLocalHeaders(source, LimitsOf(budget)));
}

}  // namespace d88
