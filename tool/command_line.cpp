#include "tool/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "input/input.h"
#include "tool/charset_policy.h"
#include "tool/collection.h"
#include "tool/cut.h"
#include "tool/double_click.h"
#include "tool/image_work.h"
#include "tool/json_listing.h"
#include "tool/listing.h"
#include "tool/messages.h"
#include "tool/output_names.h"
#include "tool/plausible_disk.h"
#include "tool/split.h"

D88Image image;
std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

namespace {

struct Options {
  bool list = false;
  bool each = false;
  bool json = false;
  bool split = false;
  const char* disk = nullptr;
  bool tracks = false;
  bool keepOld = false;
  bool help = false;
  bool version = false;
  const char* directory = nullptr;
  const char* charset = nullptr;
};

enum { CHARSET_OPTION = 0x100, JSON_OPTION, SPLIT_OPTION, DISK_OPTION };

const option LONG_OPTIONS[] = {
    {"list", no_argument, nullptr, 'l'},
    {"tracks", no_argument, nullptr, 't'},
    {"directory", required_argument, nullptr, 'C'},
    {"keep-old-files", no_argument, nullptr, 'k'},
    {"charset", required_argument, nullptr, CHARSET_OPTION},
    {"each", no_argument, nullptr, 'e'},
    {"json", no_argument, nullptr, JSON_OPTION},
    {"split", no_argument, nullptr, SPLIT_OPTION},
    {"disk", required_argument, nullptr, DISK_OPTION},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Options may stand anywhere before "--", and getopt's own messages give way
// to ours (":" and opterr).
constexpr char SHORT_OPTIONS[] = ":ltC:khVe";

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
    const int value = isLong && known != nullptr ? known->val : optopt;
    ReportOptionNeedsValue(shown, value == DISK_OPTION ? DISK_CHOICE_TAKES : WhatOptionTakes(value == CHARSET_OPTION));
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
      case 'e':
        options->each = true;
        break;
      case JSON_OPTION:
        options->json = true;
        break;
      case SPLIT_OPTION:
        options->split = true;
        break;
      case DISK_OPTION:
        options->disk = optarg;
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

}  // namespace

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

namespace {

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

// What the split files of a member are named after: its name's last part
// without its extension; in a name stored in Shift_JIS, which no file
// system's names are sure to take, each byte past ASCII is '_'.
std::string MemberOutputName(const ArchiveMember& member) {
  std::string name = member.name;
  if (!member.nameIsUtf8) {
    for (char& c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) c = '_';
    }
  }
  return OutputNameFor(name, "/\\");
}

// Each member of the archive and of the archives inside it, in archive
// order: a file as an image of its own, named by the archives it lies in and
// its own name, anything else named in a listing; false when one could not
// be read or cut, or an archive was damaged or broke.
bool WalkMembers(ArchiveReader& archive, ImageWork& work, Env* env, CharsetPolicy& text, const std::string& path,
                 ImagesSeen* seen) {
  bool walked = true;
  ArchiveMember member;
  InputFailure failure;
  while (archive.Next(&member, &failure)) {
    // As shown on `stream`; nullptr: as the JSON listing gives it.
    auto one = [&](std::FILE* stream, const std::string& name, bool isUtf8, std::int32_t place) {
      if (place > 0) return MemberPlace(place);
      if (stream == nullptr) return work.NameInUtf8(name, isUtf8);
      return isUtf8 ? text.Utf8Name(stream, name)
                    : text.Name(stream, reinterpret_cast<const std::uint8_t*>(name.data()), name.size());
    };
    // The archives inside the input it lies in, each followed by ": ".
    auto inside = [&](std::FILE* stream) {
      std::string names;
      for (const MemberName& within : member.within) names += one(stream, within.name, within.isUtf8, within.place) + ": ";
      return names;
    };
    auto shown = [&](std::FILE* stream) {
      return inside(stream) + one(stream, member.name, member.nameIsUtf8, member.namePlace);
    };
    const std::string subject = path + ": " + shown(stderr);
    // What is said of the archive it lies in names that archive.
    const std::string within = inside(stderr);
    const std::string archiveName = path + (within.empty() ? "" : ": " + within.substr(0, within.size() - 2));
    if (!member.warning.empty()) ReportError(subject, EscapeControls(member.warning));
    if (member.kind == MemberKind::ARCHIVE_DAMAGE) {
      work.Damage([&](std::FILE* stream) { return inside(stream) + DamageReadAround(member.failure, env); });
      ReportError(archiveName, DamageReadAround(member.failure, env));
      walked = false;
      continue;
    }
    if (member.kind == MemberKind::DAMAGED_HEADER) {
      // Named by the member before it.
      auto before = [&](std::FILE* stream) {
        return member.name.empty() && member.namePlace == 0
                   ? std::string()
                   : one(stream, member.name, member.nameIsUtf8, member.namePlace);
      };
      work.Damage([&](std::FILE* stream) {
        return inside(stream) + DamagedHeader(before(stream), member.failure, member.endsArchive, env);
      });
      ReportError(archiveName, DamagedHeader(before(stderr), member.failure, member.endsArchive, env));
      walked = false;
      continue;
    }
    if (member.kind != MemberKind::REGULAR) {
      // A cut passes them in silence: they hold no image of their own.
      work.PassedOver(shown(stdout), member, PassedOver(member.kind));
      continue;
    }
    std::string reason;
    if (member.archiveBroke) {
      reason = DescribeFailure(member.failure, env);
    } else if (member.failure.failed()) {
      reason = DescribeMemberFailure(member.failure, member.endsArchive, env);
    }
    work.Member(shown(stdout), member, reason);
    if (!reason.empty()) {
      ReportError(subject, reason);
      walked = false;
      continue;
    }
    // Its members come next.
    if (member.opened) continue;
    const std::string notD88 = OpenImage(std::move(member.source), member.raw2D, subject, work.ListsText(), seen);
    const bool done = work.Take(ImageOfInput{subject, shown(stderr), member.name, member.nameIsUtf8,
                                             MemberOutputName(member), member.raw2D, notD88});
    walked = walked && done;
  }
  if (failure.failed()) {
    work.Broke(path, DescribeFailure(failure, env));
    walked = false;
  }
  return walked;
}

}  // namespace

bool WalkInput(OpenedInput& input, const std::string& argument, const std::string& path, ImageWork& work, Env* env,
               CharsetPolicy& text, ImagesSeen* seen) {
  if (input.archive != nullptr) return WalkMembers(*input.archive, work, env, text, path, seen);
  const std::string notD88 = OpenImage(std::move(input.source), input.raw2D, path, work.ListsText(), seen);
  return work.Take(ImageOfInput{path, "", "", false, OutputNameFor(argument, env->PathSeparators()), input.raw2D,
                                notD88});
}

namespace {

// What the options ask of each image; false, said, when they do not go
// together.
bool ChooseWork(const Options& options, RunChoices* choices) {
  choices->list = options.list;
  choices->tracks = options.tracks;
  choices->keepOld = options.keepOld;
  choices->json = options.json;
  choices->split = options.split;
  if (options.json && !options.list) {
    ReportProblem(JSON_WITHOUT_LIST);
    return false;
  }
  if (options.split && options.list) {
    ReportProblem(SPLIT_WITH_LIST);
    return false;
  }
  if (options.disk != nullptr && !ParseDiskChoice(options.disk, &choices->disk)) {
    ReportProblem(NotADiskChoice(EscapeControls(options.disk)));
    return false;
  }
  return true;
}

int Run(int argc, char** argv, Env* env, OpenedInput* opened, RunReport* report) {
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
  const int operands = argc - optind;
  if (operands == 0 || (operands > 1 && !options.each)) {
    if (operands > 1) ReportProblem(OneImageAtATime(operands));
    PrintUsage(invoked, onTerminal);
    return 1;
  }
  if (options.tracks && !options.list) {
    ReportProblem(TRACKS_WITHOUT_LIST);
    PrintUsage(invoked, onTerminal);
    return 1;
  }
  RunChoices choices;
  if (!ChooseWork(options, &choices)) {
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
  if (options.each) {
    if (options.directory != nullptr && options.directory[0] == '\0') {
      ReportError("-C", DIRECTORY_NAME_EMPTY);
      return 1;
    }
    std::vector<EachInput> inputs;
    const bool collected = CollectInputs(std::vector<std::string>(argv + optind, argv + argc),
                                         options.directory != nullptr ? options.directory : ".", env, text, &inputs);
    if (options.directory != nullptr) {
      for (EachInput& input : inputs) input.outputBase = options.directory;
    }
    const int status = RunEach(inputs, choices, image, cutBuffer, env, text);
    return collected ? status : 1;
  }
  const char* argument = argv[optind];
  const std::string path = text.Path(stderr, argument);
  OpenedInput input = opened != nullptr ? std::move(*opened) : OpenInput(argument, env);
  if (!input.opened()) {
    text.WriteLine(stderr, OPEN_FAILED_MESSAGE);
    ReportError(path, DescribeFailure(input.failure, env));
    if (choices.json) {
      // The document is written all the same, saying why.
      JsonListing json(image, cutBuffer, env, text);
      json.Begin();
      json.BeginInput(argument);
      json.InputFailed(DescribeFailure(input.failure, env));
      json.EndInput();
      json.End();
      FinishStandardOutput();
    }
    return 1;
  }
  if (report != nullptr) report->opened = true;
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
  Splitter splitter(image, env, input.identity, options.keepOld, [] { return true; });
  std::optional<OutputPlace> sets;
  if (report != nullptr && report->keepSetsApart && !options.list && !options.split) {
    sets.emplace(OutputPlace::Made(env, text, env->CurrentDirectory(),
                                   text.Path(stderr, options.directory != nullptr ? options.directory : ".")));
    cutter.BeforeEachCut([&](DiskKind kind) { return sets->BeforeCut(kind, cutter); });
  }
  std::unique_ptr<JsonListing> json;
  if (choices.json) {
    json = std::make_unique<JsonListing>(image, cutBuffer, env, text);
    json->Begin();
    json->BeginInput(argument);
  }
  ImageWork work(image, cutBuffer, env, text, choices, cutter, json.get(), choices.split ? &splitter : nullptr);
  ImagesSeen seen;
  bool walked = WalkInput(input, argument, path, work, env, text, &seen);
  walked = work.Finish(path) && walked;
  if (json != nullptr) {
    json->EndInput();
    json->End();
  }
  image.Open(nullptr);
  if (report != nullptr) {
    report->images = seen.opened;
    report->withoutDisk = seen.withoutDisk;
    report->recognised = cutter.Recognised();
    report->filesWritten = cutter.FilesWritten();
  }
  // Images that held no disk at all have each been said to be none. A
  // caller that takes the report says what was found in its own words.
  const bool onlyNonDisks = seen.opened > 0 && seen.withoutDisk == seen.opened;
  if (!options.list && !options.split && walked && !cutter.Recognised() && !onlyNonDisks && onTerminal &&
      report == nullptr) {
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

int RunOpened(int argc, char** argv, Env* env, OpenedInput* opened, RunReport* report) {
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
    return Run(argc, argv, env, opened, report);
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
  std::optional<int> status = RunDoubleClick(argc, argv, env, RunOpened);
  if (!status) status = RunOpened(argc, argv, env, nullptr, nullptr);
  env->Finish();
  return *status;
}

int ExtractMain(int argc, char** argv) { return RunCommandLine(argc, argv, Env::Default()); }
