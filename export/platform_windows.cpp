// roadtrk-export's calls to Windows: its file calls (recordio/platform_calls.h's `sys`, with
// POSIX's names over the C runtime's descriptors), the rest of export/platform.h, and the removal
// of the temporary file on a console event (export/signal_cleanup.h).
#include <windows.h>

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

#include "export/exit_status.h"
#include "export/platform.h"
#include "export/signal_cleanup.h"
#include "recordio/platform_calls.h"

namespace roadtrk::platform::sys {

namespace {

// A Windows error as the C runtime's errno, for the few the export tells apart (the rest read as
// what they mostly are).
int errnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
      return EINVAL;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EIO;
  }
}

int failed() {
  errno = errnoOf(GetLastError());
  return -1;
}

// A file opened with the system's own call, so that it may be removed while open (the console
// event handler removes the temporary file on another thread) and, with `deleteOnClose`, goes
// with its last handle; then given a descriptor of the C runtime.
int openShared(const char* name, DWORD disposition, bool deleteOnClose) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (deleteOnClose) flags = FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE;
  HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

// The pattern's trailing Xs made a name that is not there yet, as mkstemp does: a few tries of
// numbers from the clock and the process.
int makeUnique(char* pattern, bool deleteOnClose) {
  const std::size_t size = std::strlen(pattern);
  std::size_t xs = 0;
  while (xs < size && pattern[size - 1 - xs] == 'X') ++xs;
  if (xs < 6) {
    errno = EINVAL;
    return -1;
  }
  constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  auto seed =
      static_cast<std::uint64_t>(now.QuadPart) ^ (std::uint64_t{GetCurrentProcessId()} << 32);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::uint64_t v = seed;
    for (std::size_t k = 0; k < xs; ++k) {
      pattern[size - xs + k] = kDigits[v % 36];
      v /= 36;
    }
    const int fd = openShared(pattern, CREATE_NEW, deleteOnClose);
    if (fd >= 0 || errno != EEXIST) return fd;
    seed = seed * 6364136223846793005u + 1442695040888963407u;
  }
  errno = EEXIST;
  return -1;
}

// The C runtime's status has no inode number: the file's index and its volume's serial number
// take the place of st_ino and st_dev, so that two names of one file compare equal. st_ino holds
// 16 bits, st_dev 32: the volume's serial is mixed with the index's next 32 bits.
void identify(HANDLE h, struct stat* st) {
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileInformationByHandle(h, &info) == 0) return;
  st->st_ino = static_cast<_ino_t>(info.nFileIndexLow & 0xFFFF);
  st->st_dev = static_cast<_dev_t>(info.dwVolumeSerialNumber ^ (info.nFileIndexLow >> 16) ^
                                   (info.nFileIndexHigh << 16));
}

}  // namespace

int open(const char* name, int flags, int mode) {
  if ((flags & O_TMPFILE) != 0) {
    std::string pattern = std::string(name) + "\\roadtrk-export-XXXXXX";
    return makeUnique(pattern.data(), true);
  }
  return ::_open(name, flags | _O_BINARY | _O_NOINHERIT, mode);
}
int mkstemp(char* pattern) {
  return makeUnique(pattern, false);
}
ssize_t read(int h, void* data, std::size_t size) {
  return ::_read(h, data, size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size));
}
ssize_t write(int h, const void* data, std::size_t size) {
  return ::_write(h, data, size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size));
}
int close(int h) {
  return ::_close(h);
}
int fstat(int h, struct stat* st) {
  if (::fstat(h, st) != 0) return -1;
  const intptr_t os = _get_osfhandle(h);
  if (os != -1 && GetFileType(reinterpret_cast<HANDLE>(os)) == FILE_TYPE_DISK) {
    identify(reinterpret_cast<HANDLE>(os), st);
  }
  return 0;
}
off_t lseek(int h, off_t offset, int whence) {
  return ::_lseeki64(h, offset, whence);
}
int ftruncate(int h, off_t size) {
  return ::_chsize_s(h, size) == 0 ? 0 : -1;
}
int stat(const char* name, struct stat* st) {
  if (::stat(name, st) != 0) return -1;
  if (S_ISREG(st->st_mode)) {
    HANDLE h = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      identify(h, st);
      CloseHandle(h);
    }
  }
  return 0;
}
// No symbolic links: lstat is stat (a macro of MinGW's may rename both, hence the full name).
int lstat(const char* name, struct stat* st) {
  return roadtrk::platform::sys::stat(name, st);
}
ssize_t readlink(const char*, char*, std::size_t) {
  errno = EINVAL;
  return -1;
}
int access(const char* name, int mode) {
  return ::_access(name, mode);
}
int fsync(int h) {
  return ::_commit(h);
}
// The C runtime's rename fails over a file that is there.
int rename(const char* from, const char* to) {
  return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0 ? 0
                                                                                        : failed();
}
int unlink(const char* name) {
  return DeleteFileA(name) != 0 ? 0 : failed();
}
// A file's modes are its folder's rights on Windows, which a new file takes anyway.
int fchmod(int, mode_t) {
  return 0;
}
int fchown(int, int, int) {
  return 0;
}
int sync_file_range(int, off_t, off_t, unsigned int) {
  return 0;
}

}  // namespace roadtrk::platform::sys

namespace trkexport {

namespace platform {

bool isAbsolutePath(std::string_view path) {
  if (!path.empty() && (path[0] == '\\' || path[0] == '/')) return true;
  return path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The standard streams in binary mode: a document has LF line ends on both systems.
void prepareProcess() {
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
}

std::string programPath() {
  char buffer[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameA(nullptr, buffer, sizeof buffer);
  return n == 0 || n >= sizeof buffer ? std::string() : std::string(buffer, n);
}

std::string temporaryFolder() {
  char buffer[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buffer, buffer);
  if (n == 0 || n > sizeof buffer) return ".";
  while (n > 1 && (buffer[n - 1] == '\\' || buffer[n - 1] == '/')) --n;
  return std::string(buffer, n);
}

std::string localeCharset() {
  const UINT page = GetACP();
  if (page == CP_UTF8) return "UTF-8";
  return "CP" + std::to_string(page);
}

// PROJ takes its paths as UTF-8 and opens them with the system's wide calls: a path in the ANSI
// code page (a folder named in Japanese) would name another file.
std::string pathForProj(const std::string& path) {
  if (path.empty()) return path;
  const int units =
      MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  if (units <= 0) return path;
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.data(), static_cast<int>(path.size()), wide.data(), units);
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), units, utf8.data(), bytes, nullptr, nullptr);
  return utf8;
}

}  // namespace platform

// Console events come on a thread of the system's own while the run goes on, so "holding" them
// is a lock that the handler takes too: it then finds the temporary file's name whole, and a file
// put in place with the events given up is one step for it. The handler ends the process at once
// (status 130, as a shell shows a run ended by control-C on POSIX): the temporary file, opened to
// be removable while open, is removed, and goes when its handle closes with the process.
namespace {

char gTemporary[kCleanupNameSize];  // as on POSIX, the state outside the run objects
// The bytes that clear the progress line standing, and how many; both changed under the hold.
char gClearLine[kClearLineBytes];
std::size_t gClearLineSize = 0;
std::atomic<bool> gIgnored{false};
SRWLOCK gHold = SRWLOCK_INIT;
thread_local int tHolds = 0;
// 128 and SIGINT's number: what a shell shows for a run that control-C ended on POSIX.
constexpr UINT kInterrupted = 130;

BOOL WINAPI onConsoleEvent(DWORD type) {
  if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT && type != CTRL_CLOSE_EVENT) return FALSE;
  AcquireSRWLockExclusive(&gHold);
  if (gIgnored.load()) {
    ReleaseSRWLockExclusive(&gHold);
    return TRUE;  // the document is in place: the run goes on to its end
  }
  if (gClearLineSize > 0) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), gClearLine, static_cast<DWORD>(gClearLineSize),
              &written, nullptr);
  }
  removeCleanupNames(gTemporary, [](const char* name) { DeleteFileA(name); });
  TerminateProcess(GetCurrentProcess(), kInterrupted);
  return TRUE;
}

}  // namespace

void handleSignals() {
  static const bool installed = [] {
    SetConsoleCtrlHandler(nullptr, FALSE);
    return SetConsoleCtrlHandler(onConsoleEvent, TRUE) != 0;
  }();
  static_cast<void>(installed);
}

void refuseFileSizeSignal() {}

SignalsHeld::SignalsHeld() {
  if (tHolds++ == 0) AcquireSRWLockExclusive(&gHold);
}

SignalsHeld::~SignalsHeld() {
  if (--tHolds == 0) ReleaseSRWLockExclusive(&gHold);
}

void removeOnSignals(const char* name, std::span<const std::string> endings) {
  packCleanupNames(gTemporary, name, endings);
}

void keepOnSignals() {
  gTemporary[0] = '\0';
}

void clearLineOnSignals(const char* bytes, std::size_t size) {
  const SignalsHeld held;
  gClearLineSize = 0;
  if (size == 0 || size > sizeof gClearLine) return;
  std::memcpy(gClearLine, bytes, size);
  gClearLineSize = size;
}

void ignoreSignals() {
  gTemporary[0] = '\0';
  gIgnored.store(true);
}

}  // namespace trkexport
