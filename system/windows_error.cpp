#include "system/windows_error.h"

#include <cerrno>
#include <cstring>

#include "system/windows_path.h"

namespace d88 {

namespace {

// The errno value that says the same as a Windows error, so that messages
// read as they do on other systems; 0 when none does.
int MappedErrno(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
      return EACCES;
    case ERROR_PRIVILEGE_NOT_HELD:
      return EPERM;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_FILE_TOO_LARGE:
      return EFBIG;
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BUFFER_OVERFLOW:
      return ENAMETOOLONG;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_UNIT:
      return ENXIO;
    case ERROR_CRC:
    case ERROR_SECTOR_NOT_FOUND:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_GEN_FAILURE:
    case ERROR_SEEK:
    case ERROR_IO_DEVICE:
      return EIO;
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
      return EINVAL;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_TOO_MANY_OPEN_FILES:
      return EMFILE;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_CANT_RESOLVE_FILENAME:
      return ELOOP;
    default:
      return 0;
  }
}

// The system's own message for a Windows error, in UTF-8, without the line
// end it comes with.
std::string SystemMessage(DWORD error) {
  wchar_t text[512];
  // The buffer size is in wchar_t units, not bytes. Inserts are ignored because no arguments are
  // passed for them. A failure gives length 0, which leads to the numbered fallback below.
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                      text, sizeof(text) / sizeof(text[0]), nullptr);
  std::string message = length > 0 ? Narrow(text, static_cast<int>(length)) : std::string();
  while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
    message.pop_back();
  }
  if (message.empty()) message = "Windows error " + std::to_string(error);
  return message;
}

}  // namespace

int CodeFor(DWORD error) {
  const int mapped = MappedErrno(error);
  if (mapped != 0) return mapped;
  // The mask bounds the sum at 0x2000FFFF, so it stays a positive int. For example, error 1460
  // (0x5B4) has no errno here and becomes 0x200005B4; error 0 becomes the base itself, so the
  // result is nonzero even then.
  return SYSTEM_ERROR_BASE + static_cast<int>(error & 0xFFFF);
}

// Call it straight after the failing call, since another Windows call in between may replace the
// thread's last error.
int LastCode() { return CodeFor(GetLastError()); }

std::string DescribeCode(int code) {
  if (code >= SYSTEM_ERROR_BASE) return SystemMessage(static_cast<DWORD>(code - SYSTEM_ERROR_BASE));
  return std::strerror(code);
}

}  // namespace d88
