#include "modes/output_names.h"

#include <algorithm>
#include <cstring>

#include "image/d88_format.h"

namespace d88 {

namespace {

// A UTF-8 continuation byte: a cut may not fall before one.
bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

}  // namespace

std::string FoldedName(const std::string& name) {
  std::string out = name;
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

namespace {

// Whether Windows takes `name` for a device (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9, in any case, with any extension), which no file can be named.
bool IsDeviceName(const std::string& name) {
  const std::string stem = FoldedName(name.substr(0, name.find('.')));
  if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

std::string WithoutExtension(const std::string& path, const char* separators) {
  const std::size_t nameStart = path.find_last_of(separators) + 1;  // 0 when there is none
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= nameStart) return path;
  return path.substr(0, dot);
}

std::string SafeComponent(const std::string& name, std::size_t limit) {
  std::string out;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    const bool refused = byte < 0x20 || byte == 0x7F || std::strchr("/\\:*?\"<>|", c) != nullptr;
    out += refused ? '_' : c;
  }
  // Windows makes no file of a device's name, and drops a name's trailing
  // dots and spaces: each would be another name, or none, there.
  if (IsDeviceName(out)) out.insert(std::min(out.find('.'), out.size()), "_");
  if (out.size() > limit) {
    std::size_t end = limit;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(out[end]))) --end;
    out.resize(end);
  }
  for (std::size_t end = out.size(); end > 0 && (out[end - 1] == '.' || out[end - 1] == ' '); --end) out[end - 1] = '_';
  if (out.empty()) out = "_";
  return out;
}

std::string OutputNameFor(const std::string& inputPath, const char* separators) {
  if (inputPath == "-") return "stdin";
  std::string path = inputPath;
  while (path.size() > 1 && std::strchr(separators, path.back()) != nullptr) path.pop_back();
  const std::string stem = WithoutExtension(path, separators);
  return SafeComponent(stem.substr(stem.find_last_of(separators) + 1));
}

std::string SetDirectoryName(std::int32_t set) { return set <= 1 ? std::string() : std::to_string(set); }

namespace {

std::string SplitSuffix(std::int32_t index) { return "-disk" + std::to_string(index) + ".d88"; }

}  // namespace

std::string SplitFileName(const std::string& base, std::int32_t index) {
  const std::string suffix = SplitSuffix(index);
  return SafeComponent(base, MAX_FILE_NAME - suffix.size()) + suffix;
}

std::size_t SplitBaseKept() { return MAX_FILE_NAME - SplitSuffix(MAX_DISKS - 1).size(); }

std::string NumberedName(const std::string& wanted, std::int32_t number, std::size_t limit) {
  if (number <= 1) return wanted;
  const std::string suffix = "-" + std::to_string(number);
  return SafeComponent(wanted, limit - suffix.size()) + suffix;
}

template <typename Usable>
std::string OutputDirectoryNames::Next(const std::string& wanted, Usable usable) {
  for (std::int32_t number = 1; number <= MAX_NAME_TRIES; ++number) {
    const std::string name = NumberedName(wanted, number, MAX_COMPONENT);
    const std::string folded = FoldedName(name);
    if (std::find(taken_.begin(), taken_.end(), folded) != taken_.end()) continue;
    // A name passed over stays passed over, so that a name of other case
    // after it is passed over too, as where names are compared so.
    taken_.push_back(folded);
    if (usable(name)) return name;
  }
  return std::string();
}

std::string OutputDirectoryNames::Take(const std::string& wanted, Env* env, const Directory* under) {
  return Next(wanted, [env, under](const std::string& name) {
    const Env::EntryKind kind = env->KindIn(under, name.c_str());
    return kind == Env::EntryKind::NONE || kind == Env::EntryKind::DIRECTORY;
  });
}

std::string OutputDirectoryNames::TakeAnyKind(const std::string& wanted) {
  return Next(wanted, [](const std::string&) { return true; });
}

void OutputDirectoryNames::GiveBack(const std::string& name) {
  const auto found = std::find(taken_.begin(), taken_.end(), FoldedName(name));
  if (found != taken_.end()) taken_.erase(found);
}

}  // namespace d88
