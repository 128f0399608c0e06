#include "app/request.h"

#include <getopt.h>

#include <cstring>
#include <string>

#include "image/d88_format.h"
#include "text/messages.h"

namespace d88 {

bool ParseDiskChoice(const std::string& text, DiskChoice* choice) {
  const std::size_t colon = text.rfind(':');
  const std::string number = colon == std::string::npos ? text : text.substr(colon + 1);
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

const char* Invoked(int argc, char** argv) { return argc > 0 && argv[0] != nullptr ? argv[0] : PROGRAM_NAME; }

// The mode the options choose; false, said, when they do not go together.
bool ChooseMode(const Options& options, Request* request) {
  if (options.split && options.list) {
    ReportProblem(SPLIT_WITH_LIST);
    return false;
  }
  if (options.disk != nullptr && !ParseDiskChoice(options.disk, &request->disk)) {
    ReportProblem(NotADiskChoice(EscapeControls(options.disk)));
    return false;
  }
  request->mode = options.list ? (options.json ? Mode::LIST_JSON : Mode::LIST) : options.split ? Mode::SPLIT : Mode::CUT;
  request->report = options.json && !options.list;
  return true;
}

}  // namespace

void UsageAfterAll(int argc, char** argv, Env* env) { PrintUsage(Invoked(argc, argv), env->IsTerminal(stderr)); }

bool ParseCommandLine(int argc, char** argv, Env* env, Request* request, int* status) {
  const char* invoked = Invoked(argc, argv);
  const bool onTerminal = env->IsTerminal(stderr);
  *status = 1;
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    PrintUsage(invoked, onTerminal);
    return false;
  }
  if (options.help || options.version) {
    if (options.help) {
      PrintHelp(invoked);
    } else {
      PrintVersion(D88EXTRACT_VERSION);
    }
    *status = FinishStandardOutput() ? 0 : 1;
    return false;
  }
  const int operands = argc - optind;
  if (operands == 0 || (operands > 1 && !options.each)) {
    if (operands > 1) ReportProblem(OneImageAtATime(operands));
    PrintUsage(invoked, onTerminal);
    return false;
  }
  if (options.tracks && !options.list) {
    ReportProblem(TRACKS_WITHOUT_LIST);
    PrintUsage(invoked, onTerminal);
    return false;
  }
  if (!ChooseMode(options, request)) {
    PrintUsage(invoked, onTerminal);
    return false;
  }
  request->operands.assign(argv + optind, argv + argc);
  request->each = options.each;
  if (options.directory != nullptr) request->directory = options.directory;
  request->keepOld = options.keepOld;
  request->tracks = options.tracks;
  if (options.charset != nullptr) request->charset = options.charset;
  *status = 0;
  return true;
}

}  // namespace d88
