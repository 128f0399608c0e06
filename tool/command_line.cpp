#include "tool/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "input/input.h"
#include "tool/charset_policy.h"
#include "tool/cut.h"
#include "tool/double_click.h"
#include "tool/listing.h"
#include "tool/messages.h"
#include "tool/plausible_disk.h"

D88Image image;
std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

namespace {

struct Options {
  bool list = false;
  bool tracks = false;
  bool keepOld = false;
  bool help = false;
  bool version = false;
  const char* directory = nullptr;
  const char* charset = nullptr;
};

enum { CHARSET_OPTION = 0x100 };

const option LONG_OPTIONS[] = {
    {"list", no_argument, nullptr, 'l'},
    {"tracks", no_argument, nullptr, 't'},
    {"directory", required_argument, nullptr, 'C'},
    {"keep-old-files", no_argument, nullptr, 'k'},
    {"charset", required_argument, nullptr, CHARSET_OPTION},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Options may stand anywhere before "--", and getopt's own messages give way
// to ours (":" and opterr).
constexpr char SHORT_OPTIONS[] = ":ltC:khV";

// The long option written as `name` (perhaps abbreviated).
const option* LongOption(const char* name, std::size_t length) {
  for (const option* known = LONG_OPTIONS; known->name != nullptr; ++known) {
    if (std::strncmp(known->name, name, length) == 0) return known;
  }
  return nullptr;
}

// Says what was wrong with the option just parsed, from `argument`, the
// command-line word getopt last took. That word is the option's own only
// when it names a long option that is the one in error: a short option
// grouped in a later word ("--list -xl") leaves the word before in
// `argument`. (getopt implementations differ in what they return for a
// value given to an option that takes none, so that case is told from the
// word itself.)
void ReportBadOption(int result, const char* argument) {
  const bool longWord = std::strncmp(argument, "--", 2) == 0;
  const std::size_t nameLength = longWord ? std::strcspn(argument, "=") : 0;
  const option* known = longWord ? LongOption(argument + 2, nameLength - 2) : nullptr;
  const bool isLong = longWord && (optopt == 0 || (known != nullptr && known->val == optopt));
  const std::string shown =
      EscapeControls(isLong ? std::string(argument, nameLength) : std::string("-") + static_cast<char>(optopt));
  if (isLong && known != nullptr && argument[nameLength] == '=' && known->has_arg == no_argument) {
    ReportOptionTakesNoValue(shown);
  } else if (result == ':') {
    ReportOptionNeedsValue(shown, WhatOptionTakes((isLong && known != nullptr ? known->val : optopt) == CHARSET_OPTION));
  } else {
    ReportUnknownOption(shown);
  }
}

// False when the run ends here, with a usage error.
bool ParseOptions(int argc, char** argv, Options* options) {
  opterr = 0;
  // A fresh start of the parser for every call, as tests and harnesses
  // run the program more than once in one process.
  optind = 0;
  for (;;) {
    const int result = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
    if (result == -1) break;
    switch (result) {
      case 'l':
        options->list = true;
        break;
      case 't':
        options->tracks = true;
        break;
      case 'C':
        options->directory = optarg;
        break;
      case 'k':
        options->keepOld = true;
        break;
      case CHARSET_OPTION:
        options->charset = optarg;
        break;
      case 'h':
        options->help = true;
        break;
      case 'V':
        options->version = true;
        break;
      default:
        ReportBadOption(result, argv[optind - 1]);
        return false;
    }
  }
  return true;
}

// Makes `directory` and its parents where they are missing, as unzip -d and
// 7z -o do; 0, or the errno value of the one that could not be made.
int MakeDirectories(const std::string& directory, Env* env) {
  if (env->IsDirectory(directory.c_str())) return 0;
  const char* separators = env->PathSeparators();
  for (std::size_t end = directory.find_first_not_of(separators); end != std::string::npos;) {
    end = directory.find_first_of(separators, end);
    const std::string part = directory.substr(0, end);
    const int error = env->MakeDirectory(part.c_str());
    // A file in the way of a parent says so on every system (Windows would
    // say the path is not found).
    if (error == EEXIST && end != std::string::npos && !env->IsDirectory(part.c_str())) return ENOTDIR;
    // A drive ("C:") or a share cannot be made, but is there.
    if (error != 0 && error != EEXIST && !env->IsDirectory(part.c_str())) return error;
    if (end != std::string::npos) end = directory.find_first_not_of(separators, end);
  }
  return 0;
}

// How many images the run opened, and how many of them held no D88 disk.
struct ImagesSeen {
  std::int32_t opened = 0;
  std::int32_t withoutDisk = 0;
};

// Opens `source` in the reader, saying in every mode when it holds no D88
// disk at all; a listing tells a raw 2D image before its disk. Why it holds
// none, for the listing; empty when it holds one.
std::string OpenImage(std::unique_ptr<Source> source, bool raw2D, const std::string& subject, bool list,
                      ImagesSeen* seen) {
  image.Open(std::move(source));
  seen->opened += 1;
  const std::string why = WhyNotD88(image);
  if (!why.empty()) {
    seen->withoutDisk += 1;
    ReportError(subject, why);
  }
  if (list && raw2D) ListRaw2DImage();
  return why;
}

// Each member of the archive and of the archives inside it, in archive
// order: a file as an image of its own, named by the archives it lies in and
// its own name, anything else named in a listing; false when one could not
// be read or cut, or an archive was damaged or broke.
bool WalkMembers(ArchiveReader& archive, Cutter& cutter, Env* env, CharsetPolicy& text, const std::string& path,
                 const Options& options, ImagesSeen* seen) {
  bool walked = true;
  ArchiveMember member;
  InputFailure failure;
  while (archive.Next(&member, &failure)) {
    auto one = [&](std::FILE* stream, const std::string& name, bool isUtf8) {
      return isUtf8 ? text.Utf8Name(stream, name)
                    : text.Name(stream, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    };
    // The archives inside the input it lies in, each followed by ": ".
    auto inside = [&](std::FILE* stream) {
      std::string names;
      for (const MemberName& within : member.within) names += one(stream, within.name, within.isUtf8) + ": ";
      return names;
    };
    auto shown = [&](std::FILE* stream) { return inside(stream) + one(stream, member.name, member.nameIsUtf8); };
    const std::string subject = path + ": " + shown(stderr);
    // What is said of the archive it lies in names that archive.
    const std::string within = inside(stderr);
    const std::string archiveName = path + (within.empty() ? "" : ": " + within.substr(0, within.size() - 2));
    if (!member.warning.empty()) ReportError(subject, EscapeControls(member.warning));
    if (member.kind == MemberKind::ARCHIVE_DAMAGE) {
      if (options.list) ListDamage(inside(stdout) + DamageReadAround(member.failure, env));
      ReportError(archiveName, DamageReadAround(member.failure, env));
      walked = false;
      continue;
    }
    if (member.kind == MemberKind::DAMAGED_HEADER) {
      // Named by the member before it.
      auto before = [&](std::FILE* stream) {
        return member.name.empty() ? std::string() : one(stream, member.name, member.nameIsUtf8);
      };
      if (options.list) {
        ListDamage(inside(stdout) + DamagedHeader(before(stdout), member.failure, member.endsArchive, env));
      }
      ReportError(archiveName, DamagedHeader(before(stderr), member.failure, member.endsArchive, env));
      walked = false;
      continue;
    }
    if (member.kind != MemberKind::REGULAR) {
      // A cut passes them in silence: they hold no image of their own.
      if (options.list) ListMember(shown(stdout), 0, PassedOver(member.kind), false);
      continue;
    }
    std::string reason;
    if (member.archiveBroke) {
      reason = DescribeFailure(member.failure, env);
    } else if (member.failure.failed()) {
      reason = DescribeMemberFailure(member.failure, member.endsArchive, env);
    }
    if (options.list) ListMember(shown(stdout), member.size, reason, member.opened);
    if (!reason.empty()) {
      ReportError(subject, reason);
      walked = false;
      continue;
    }
    // Its members come next.
    if (member.opened) continue;
    const std::string notD88 = OpenImage(std::move(member.source), member.raw2D, subject, options.list, seen);
    const bool done = options.list ? ListImage(image, cutBuffer, env, text, subject.c_str(), options.tracks, notD88)
                                   : cutter.CutImage(subject, shown(stderr));
    walked = walked && done;
  }
  if (failure.failed()) {
    ReportError(path, DescribeFailure(failure, env));
    walked = false;
  }
  return walked;
}

int Run(int argc, char** argv, Env* env, OpenedInput* opened) {
  const char* invoked = argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME;
  const bool onTerminal = env->IsTerminal(stderr);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintUsage(invoked, onTerminal);
    return 1;
  }
  if (options.help || options.version) {
    if (options.help) {
      PrintHelp(invoked);
    } else {
      PrintVersion(D88EXTRACT_VERSION);
    }
    return FinishStandardOutput() ? 0 : 1;
  }
  if (argc - optind != 1) {
    PrintUsage(invoked, onTerminal);
    return 1;
  }
  if (options.tracks && !options.list) {
    ReportProblem(TRACKS_WITHOUT_LIST);
    PrintUsage(invoked, onTerminal);
    return 1;
  }
  CharsetPolicy text(env, options.charset);
  std::string reason;
  if (!text.CharsetUsable(&reason)) {
    ReportError("--charset", EscapeControls(options.charset) + ": " + reason);
    PrintUsage(invoked, onTerminal);
    return 1;
  }
  const char* argument = argv[optind];
  const std::string path = text.Path(stderr, argument);
  OpenedInput input = opened != nullptr ? std::move(*opened) : OpenInput(argument, env);
  if (!input.opened()) {
    text.WriteLine(stderr, OPEN_FAILED_MESSAGE);
    ReportError(path, DescribeFailure(input.failure, env));
    return 1;
  }
  if (options.directory != nullptr) {
    if (options.directory[0] == '\0') {
      ReportError("-C", DIRECTORY_NAME_EMPTY);
      return 1;
    }
    // A listing writes nothing, so it makes no directory either.
    int error = options.list ? 0 : MakeDirectories(options.directory, env);
    if (error == 0) error = env->ChangeDirectory(options.directory);
    if (error != 0) {
      ReportError(text.Path(stderr, options.directory), DescribeFailure(Failure::Code(error), env));
      return 1;
    }
  }
  Cutter cutter(image, cutBuffer, env, text, input.identity, options.keepOld);
  bool walked = true;
  ImagesSeen seen;
  if (input.archive == nullptr) {
    const std::string notD88 = OpenImage(std::move(input.source), input.raw2D, path, options.list, &seen);
    walked = options.list ? ListImage(image, cutBuffer, env, text, path.c_str(), options.tracks, notD88)
                          : cutter.CutImage(path);
  } else {
    walked = WalkMembers(*input.archive, cutter, env, text, path, options, &seen);
  }
  image.Open(nullptr);
  // Images that held no disk at all have each been said to be none.
  const bool onlyNonDisks = seen.opened > 0 && seen.withoutDisk == seen.opened;
  if (!options.list && walked && !cutter.Recognised() && !onlyNonDisks && onTerminal) {
    ReportError(path, NothingRecognised());
  }
  const bool outputWritten = FinishStandardOutput();
  return outputWritten && walked ? 0 : 1;
}

// Memory kept back for a run that runs out: the first allocation that
// fails gives it back, so that the failure can still be raised and said (a
// std::bad_alloc is itself allocated, and where the C++ runtime could not
// set its own reserve aside at start, none would be).
void* memoryKeptBack = nullptr;
constexpr std::size_t MEMORY_KEPT_BACK = 64 * 1024;

void GiveBackKeptMemory() {
  std::free(memoryKeptBack);
  memoryKeptBack = nullptr;
  // The next failure throws.
  std::set_new_handler(nullptr);
}

int RunOpened(int argc, char** argv, Env* env, OpenedInput* opened) {
  // Memory that cannot be had ends the run with an error, never an abort:
  // the byte cache stays small, and what the reader learns or the listing
  // writes is needed whole.
  if (memoryKeptBack == nullptr) memoryKeptBack = std::malloc(MEMORY_KEPT_BACK);
  if (memoryKeptBack == nullptr) {
    // Not even that: nothing can be raised or built, so it is said plainly.
    std::fprintf(stderr, "%s: %s\n", PROGRAM_NAME, std::strerror(ENOMEM));
    return 1;
  }
  std::set_new_handler(GiveBackKeptMemory);
  try {
    return Run(argc, argv, env, opened);
  } catch (const std::bad_alloc&) {
    ReportProblem(DescribeFailure(Failure::Code(ENOMEM), env));
    image.Open(nullptr);
    return 1;
  }
}

}  // namespace

int RunCommandLine(int argc, char** argv, Env* env) {
  env->Start();
  // Started from Explorer: the files go beside the image, and the window waits.
  if (const std::optional<int> status = RunDoubleClick(argc, argv, env, RunOpened)) return *status;
  return RunOpened(argc, argv, env, nullptr);
}

int ExtractMain(int argc, char** argv) { return RunCommandLine(argc, argv, Env::Default()); }
