// The Windows entry: the arguments arrive as UTF-16, whatever the code page,
// and go on as UTF-8, which the Windows Env (system/env_windows.cpp) turns
// back into UTF-16 for every path it opens.

#include <windows.h>

#include <string>
#include <vector>

#include "app/command_line.h"

namespace d88 {

namespace {

std::string ToUtf8(const wchar_t* text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

}  // namespace

}  // namespace d88

using namespace d88;

int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc; ++i) arguments.push_back(ToUtf8(argv[i]));
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);
  return ExtractMain(argc, pointers.data());
}
