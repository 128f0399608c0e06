#include "system/windows_path.h"

#include <windows.h>

#include <cwchar>

namespace d88 {

std::wstring Wide(const char* utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
  if (size <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8, -1, out.data(), size);
  // Length -1 makes the count include the terminating NUL, which is cut here: "A.d88" measures 6
  // and ends as 5.
  out.resize(static_cast<std::size_t>(size - 1));
  return out;
}

std::string Narrow(const wchar_t* text, int length) {
  if (length <= 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string();
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), size, nullptr, nullptr);
  return out;
}

namespace {

bool StartsWith(const std::wstring& text, const wchar_t* prefix) { return text.compare(0, wcslen(prefix), prefix) == 0; }

bool IsRelative(const std::wstring& path) {
  if (path.empty()) return true;
  if (path[0] == L'\\' || path[0] == L'/') return false;
  // A path with a drive letter counts as not relative, even "C:name" without a slash.
  return !(path.size() >= 2 && path[1] == L':');
}

}  // namespace

std::wstring SystemPath(const std::wstring& path) {
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) return path;
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  // The first call counts the terminator and a successful second one does not, so a length of
  // `need` or more means the result did not fit.
  if (length == 0 || length >= need) return path;
  full.resize(length);
  if (full.size() < MAX_PATH) return path;
  if (StartsWith(full, L"\\\\?\\") || StartsWith(full, L"\\\\.\\")) return full;
  // A share's two leading backslashes give way to the prefix: \\server\share becomes
  // \\?\UNC\server\share.
  if (StartsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

bool IsLongForm(const std::wstring& path) { return StartsWith(path, L"\\\\?\\"); }

std::wstring InWorkingDirectory(const std::wstring& workingDirectory, const std::wstring& path) {
  if (workingDirectory.empty() || !IsRelative(path)) return path;
  return workingDirectory + L"\\" + path;
}

}  // namespace d88
