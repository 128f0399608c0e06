// export_catalog: writes the catalog of messages (text/catalog.h) as JSON,
// for the web page and for the checks against the man page and the page's
// texts. Run at build time.
//
//   export_catalog FILE        the catalog as one JSON document
//   export_catalog --js FILE   the same as a script: const D88_CATALOG = ...;
//
// The document: {"entries": [{"key", "kind", "shiftJis", "english",
// "japanese"}, ...]}, in the table's order; "kind" is the MessageKind in
// lower case. Text is UTF-8 but for the English of a shiftJis entry, whose
// bytes are written each as the character of that number (\u0080-\u00ff
// for the bytes past ASCII), so that they come back as they are stored.

#include <cstdio>
#include <cstring>
#include <string>

#include "text/catalog.h"

namespace d88 {

namespace {

const char* KindName(MessageKind kind) {
  switch (kind) {
    case MessageKind::OUTPUT: return "output";
    case MessageKind::USAGE: return "usage";
    case MessageKind::ERROR_REASON: return "error";
    case MessageKind::WARNING: return "warning";
    case MessageKind::NOTE: return "note";
    case MessageKind::PART: return "part";
    case MessageKind::LISTING: return "listing";
    case MessageKind::WINDOW: return "window";
    case MessageKind::HELP: return "help";
  }
  return "";
}

// `text` as a JSON string; `bytesAsCharacters`: each byte past ASCII as
// the character of its value.
std::string Quoted(const char* text, bool bytesAsCharacters) {
  std::string out = "\"";
  for (const char* at = text; *at != '\0'; ++at) {
    const auto byte = static_cast<unsigned char>(*at);
    char escaped[8];
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += *at;
    } else if (byte < 0x20 || (bytesAsCharacters && byte >= 0x80)) {
      std::snprintf(escaped, sizeof(escaped), "\\u%04x", byte);
      out += escaped;
    } else {
      out += *at;
    }
  }
  return out + "\"";
}

std::string Document() {
  std::string out = "{\"entries\": [\n";
  for (std::size_t i = 0; i < CATALOG_SIZE; ++i) {
    const MessageEntry& entry = CATALOG[i];
    out += std::string("  {\"key\": ") + Quoted(entry.key, false) + ", \"kind\": \"" + KindName(entry.kind) +
           "\", \"shiftJis\": " + (entry.shiftJis ? "true" : "false") +
           ", \"english\": " + Quoted(entry.english, entry.shiftJis) +
           ", \"japanese\": " + Quoted(entry.japanese, false) + (i + 1 < CATALOG_SIZE ? "},\n" : "}\n");
  }
  return out + "]}\n";
}

}  // namespace

}  // namespace d88

using namespace d88;

int main(int argc, char** argv) {
  const bool script = argc == 3 && std::strcmp(argv[1], "--js") == 0;
  if (argc != 2 && !script) {
    std::fprintf(stderr, "usage: export_catalog [--js] FILE\n");
    return 2;
  }
  // EntryFor finds an entry by its place: the table must keep MessageId's order.
  for (std::size_t i = 0; i < CATALOG_SIZE; ++i) {
    if (CATALOG[i].id != static_cast<MessageId>(i)) {
      std::fprintf(stderr, "export_catalog: entry %s is out of MessageId's order\n", CATALOG[i].key);
      return 1;
    }
  }
  std::string text = Document();
  if (script) {
    text = "// The catalog of messages, made from text/catalog.cpp by export_catalog.\n"
           "const D88_CATALOG = " + text.substr(0, text.size() - 1) + ";\n"
           "if (typeof module === 'object' && module.exports) module.exports = { D88_CATALOG };\n";
  }
  std::FILE* file = std::fopen(argv[argc - 1], "wb");
  if (file == nullptr) {
    std::perror(argv[argc - 1]);
    return 1;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written ? 0 : 1;
}
