#include "tool/command_line.h"

#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

#include "tool/archive.h"
#include "tool/cut.h"
#include "tool/double_click.h"
#include "tool/listing.h"
#include "tool/messages.h"
#include "tool/report.h"
#include "tool/text.h"

D88Image image;
std::uint8_t cutBuffer[CUT_BUFFER_SIZE];

namespace {

struct Options {
  bool list = false;
  bool tracks = false;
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
    {"charset", required_argument, nullptr, CHARSET_OPTION},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Options may stand anywhere before "--", and getopt's own messages give way
// to ours (":" and opterr).
constexpr char SHORT_OPTIONS[] = ":ltC:hV";

class Usage {
 public:
  Usage(Env* env, const char* invoked) : env_(env), invoked_(invoked) {}

  // The usage line, and on a terminal where to read more.
  void Print() const {
    std::fflush(stdout);
    std::fprintf(stderr, USAGE_FORMAT, invoked_);
    if (env_->IsTerminal(stderr)) std::fprintf(stderr, "Try '%s --help' for more information.\n", PROGRAM_NAME);
  }

 private:
  Env* env_;
  const char* invoked_;
};

// The value an option takes, by its name.
const char* ValueOf(int option) { return option == CHARSET_OPTION ? "a character set name" : "a directory"; }

// Whether a long option written as `name` (perhaps abbreviated) takes no value,
// and the option it names.
const option* LongOption(const char* name, std::size_t length) {
  for (const option* known = LONG_OPTIONS; known->name != nullptr; ++known) {
    if (std::strncmp(known->name, name, length) == 0) return known;
  }
  return nullptr;
}

// Says what was wrong with the option just parsed. (getopt implementations
// differ in what they return for a value given to an option that takes
// none, so that case is told from the argument itself.)
void ReportBadOption(int result, const char* argument) {
  std::fflush(stdout);
  const bool isLong = std::strncmp(argument, "--", 2) == 0;
  const std::size_t nameLength = isLong ? std::strcspn(argument, "=") : 2;
  const int length = static_cast<int>(nameLength);
  const option* known = isLong ? LongOption(argument + 2, nameLength - 2) : nullptr;
  if (known != nullptr && argument[nameLength] == '=' && known->has_arg == no_argument) {
    std::fprintf(stderr, "%s: option '%.*s' takes no value\n", PROGRAM_NAME, length, argument);
  } else if (result == ':') {
    if (isLong) {
      std::fprintf(stderr, "%s: option '%.*s' needs %s\n", PROGRAM_NAME, length, argument,
                   ValueOf(known != nullptr ? known->val : 'C'));
    } else {
      std::fprintf(stderr, "%s: option '-%c' needs %s\n", PROGRAM_NAME, optopt, ValueOf(optopt));
    }
  } else if (isLong) {
    std::fprintf(stderr, "%s: unknown option '%.*s'\n", PROGRAM_NAME, length, argument);
  } else {
    std::fprintf(stderr, "%s: unknown option '-%c'\n", PROGRAM_NAME, optopt);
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

void PrintHelp(const char* invoked) {
  std::printf(
      "Usage: %s [OPTION]... d88file\n"
      "Cut the files of Disk A (PROG, MUS00-MUS02, MUS05-MUS07) and Disk B (VOICE,\n"
      "MUS03) out of a D88 disk image into the current directory. Other disks are\n"
      "passed over. d88file - is standard input.\n"
      "\n"
      "  -l, --list             write nothing; list every disk, what it is taken for\n"
      "                         and why, the files a cut would write, and any damage\n"
      "  -t, --tracks           with --list, also list every track's sector records\n"
      "  -C, --directory=DIR    write the files into DIR instead of the current directory\n"
      "      --charset=NAME     write Japanese text and names in the character set NAME\n"
      "                         (e.g. UTF-8); by default a terminal's own, elsewhere\n"
      "                         the Shift_JIS bytes as stored\n"
      "  -h, --help             show this help and exit\n"
      "  -V, --version          show the version and exit\n"
      "      --                 end of options (a file named -l is also ./-l)\n"
      "\n"
      "Exit status:\n"
      "  0  the image was walked (or listed) and every file cut was written\n"
      "  1  a usage error, an image that could not be opened or read, or an output\n"
      "     (a file, or standard output) that could not be written\n",
      invoked);
}

// Each regular member of the archive, in archive order, as an image of its
// own; false when one could not be read or cut, or the archive broke.
bool WalkMembers(ArchiveReader& archive, Cutter& cutter, Env* env, TextPolicy& text, const char* path,
                 const Options& options) {
  bool walked = true;
  ArchiveMember member;
  std::string failure;
  while (archive.Next(&member, &failure)) {
    auto shown = [&](std::FILE* stream) {
      return member.nameIsUtf8 ? text.Utf8Name(stream, member.name)
                               : text.Name(stream, reinterpret_cast<const std::uint8_t*>(member.name.data()),
                                           member.name.size());
    };
    const std::string subject = std::string(path) + ": " + shown(stderr);
    if (options.list) {
      std::printf("member \"%s\": ", shown(stdout).c_str());
      if (!member.error.empty()) {
        std::printf("%s\n", member.error.c_str());
      } else if (member.nested) {
        // Its size as its header gives it, where it gives one.
        if (member.size > 0) std::printf("%lld bytes, ", static_cast<long long>(member.size));
        std::printf("an archive inside the archive; not opened\n");
      } else {
        std::printf("%lld bytes\n", static_cast<long long>(member.size));
      }
    }
    if (!member.error.empty()) {
      ReportError(subject.c_str(), member.error.c_str());
      walked = false;
      continue;
    }
    if (member.nested) continue;
    image.Open(std::move(member.source));
    const bool done = options.list ? ListImage(image, cutBuffer, env, text, subject.c_str(), options.tracks)
                                   : cutter.CutImage(subject, shown(stderr));
    walked = walked && done;
  }
  if (!failure.empty()) {
    ReportError(path, failure.c_str());
    walked = false;
  }
  return walked;
}

int Run(int argc, char** argv, Env* env) {
  env->Start();
  // Started from Explorer: the files go beside the image, and the window waits.
  if (const std::optional<int> status = RunDoubleClick(argc, argv, env, Run)) return *status;
  const char* invoked = argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME;
  const Usage usage(env, invoked);
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    usage.Print();
    return 1;
  }
  if (options.help || options.version) {
    if (options.help) {
      PrintHelp(invoked);
    } else {
      std::printf("%s %s\n", PROGRAM_NAME, D88EXTRACT_VERSION);
    }
    return FinishStandardOutput() ? 0 : 1;
  }
  if (argc - optind != 1) {
    usage.Print();
    return 1;
  }
  if (options.tracks && !options.list) {
    ReportProblem("--tracks works only with --list");
    usage.Print();
    return 1;
  }
  TextPolicy text(env, options.charset);
  std::string reason;
  if (!text.CharsetUsable(&reason)) {
    ReportErrorf("--charset", "%s: %s", options.charset, reason.c_str());
    usage.Print();
    return 1;
  }
  const char* path = argv[optind];
  OpenedImage opened = env->OpenImage(path);
  std::string failure;
  std::unique_ptr<ArchiveReader> archive =
      opened.source != nullptr ? ArchiveReader::Open(opened.source.get(), env, &failure) : nullptr;
  if (opened.source == nullptr || !failure.empty()) {
    text.WriteLine(stderr, OPEN_FAILED_MESSAGE);
    ReportError(path, opened.source == nullptr ? opened.reason.c_str() : failure.c_str());
    return 1;
  }
  if (options.directory != nullptr) {
    if (options.directory[0] == '\0') {
      ReportError("-C", "the directory name is empty");
      return 1;
    }
    const int error = env->ChangeDirectory(options.directory);
    if (error != 0) {
      ReportError(options.directory, env->Describe(error).c_str());
      return 1;
    }
  }
  Cutter cutter(image, cutBuffer, env, text, opened.identity);
  bool walked = true;
  if (archive == nullptr) {
    image.Open(std::move(opened.source));
    walked = options.list ? ListImage(image, cutBuffer, env, text, path, options.tracks) : cutter.CutImage(path);
  } else {
    walked = WalkMembers(*archive, cutter, env, text, path, options);
  }
  image.Open(nullptr);
  if (!options.list && walked && !cutter.Recognised() && env->IsTerminal(stderr)) {
    ReportErrorf(path, "no Disk A or Disk B in it; '%s --list' tells what each disk is", PROGRAM_NAME);
  }
  const bool outputWritten = FinishStandardOutput();
  return outputWritten && walked ? 0 : 1;
}

}  // namespace

int RunCommandLine(int argc, char** argv, Env* env) {
  // Memory that cannot be had ends the run with an error, never an abort:
  // the byte cache stays small, and what the reader learns or the listing
  // writes is needed whole.
  try {
    return Run(argc, argv, env);
  } catch (const std::bad_alloc&) {
    ReportProblem(std::strerror(ENOMEM));
    image.Open(nullptr);
    return 1;
  }
}

int ExtractMain(int argc, char** argv) { return RunCommandLine(argc, argv, Env::Default()); }
