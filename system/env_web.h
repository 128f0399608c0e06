// What the web page's system layer (system/env_web.cpp) gives the page's
// core (web/core.cpp) beside Env: the one image Env::OpenImage serves, and
// the files the program wrote through Env::ReplaceFile. Emscripten builds
// only; nothing here is safe to call from two threads.

#ifndef D88EXTRACT_SYSTEM_ENV_WEB_H_
#define D88EXTRACT_SYSTEM_ENV_WEB_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace d88 {

// OpenImage(name) serves `size` bytes at `bytes`, which stay the caller's
// and must live until the next WebSetImage; every other name is absent.
void WebSetImage(const std::string& name, const std::uint8_t* bytes, std::size_t size);

// The same, the layer holding the bytes itself.
void WebSetImage(const std::string& name, std::vector<std::uint8_t> bytes);

// The files written since the last WebClearOutputs, in the order written
// (a name written again is a second output); i < WebOutputCount().
// Each is named by its path from the top of the page's directories, which
// live in memory ("PROG"; "game/2/PROG" where the run made "game/2" and
// wrote there); WebClearOutputs forgets the directories too.
std::size_t WebOutputCount();
const std::string& WebOutputName(std::size_t i);
const std::vector<std::uint8_t>& WebOutputBytes(std::size_t i);
void WebClearOutputs();

}  // namespace d88

#endif  // D88EXTRACT_SYSTEM_ENV_WEB_H_
