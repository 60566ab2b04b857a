// The operating system on Windows. Every system call of the program is in this file.
//
// Handles are the system's own (HANDLE), so records reach files and the console through ReadFile
// and WriteFile as bytes: no C runtime text mode ever sees them. Names go to the system through
// its ANSI entry points, so on a Japanese system a Shift-JIS name is taken as Shift-JIS.
#include <windows.h>
//
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstring>

#include "recordio/file_names.h"
#include "recordio/platform.h"
#include "recordio/platform_calls.h"

namespace roadtrk::platform {

// The system calls, through the seam of platform_calls.h.
namespace sys {
#if defined(ROADTRK_FAULT_INJECTION)
Handle key(HANDLE h) {
  return reinterpret_cast<Handle>(h);
}
bool refused(Call call, HANDLE h, DWORD* size = nullptr) {
  std::size_t n = size != nullptr ? *size : 0;
  int e = faults::before(call, key(h), size != nullptr ? &n : nullptr);
  if (size != nullptr) *size = static_cast<DWORD>(n);
  if (e != 0) SetLastError(static_cast<DWORD>(e));
  return e != 0;
}
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE model) {
  if (int e = faults::beforeNamed(Call::open, name)) {
    SetLastError(static_cast<DWORD>(e));
    return INVALID_HANDLE_VALUE;
  }
  HANDLE h = ::CreateFileA(name, access, share, security, disposition, flags, model);
  if (h != INVALID_HANDLE_VALUE) faults::opened(key(h), name);
  return h;
}
BOOL ReadFile(HANDLE h, LPVOID data, DWORD size, LPDWORD got, LPOVERLAPPED overlapped) {
  if (refused(Call::read, h, &size)) return FALSE;
  return ::ReadFile(h, data, size, got, overlapped);
}
BOOL WriteFile(HANDLE h, LPCVOID data, DWORD size, LPDWORD put, LPOVERLAPPED overlapped) {
  if (refused(Call::write, h, &size)) return FALSE;
  return ::WriteFile(h, data, size, put, overlapped);
}
BOOL CloseHandle(HANDLE h) {
  int e = faults::before(Call::close, key(h));
  faults::closing(key(h));
  BOOL r = ::CloseHandle(h);
  if (e != 0) {
    SetLastError(static_cast<DWORD>(e));
    return FALSE;
  }
  return r;
}
BOOL GetFileInformationByHandle(HANDLE h, LPBY_HANDLE_FILE_INFORMATION info) {
  if (refused(Call::status, h)) return FALSE;
  return ::GetFileInformationByHandle(h, info);
}
BOOL GetFileSizeEx(HANDLE h, PLARGE_INTEGER size) {
  if (refused(Call::status, h)) return FALSE;
  return ::GetFileSizeEx(h, size);
}
BOOL SetEndOfFile(HANDLE h) {
  if (refused(Call::truncate, h)) return FALSE;
  return ::SetEndOfFile(h);
}
BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER to, PLARGE_INTEGER at, DWORD method) {
  if (refused(Call::seek, h)) return FALSE;
  return ::SetFilePointerEx(h, to, at, method);
}
DWORD GetFileAttributesA(LPCSTR name) {
  if (int e = faults::beforeNamed(Call::status, name)) {
    SetLastError(static_cast<DWORD>(e));
    return INVALID_FILE_ATTRIBUTES;
  }
  return ::GetFileAttributesA(name);
}
DWORD GetCurrentDirectoryA(DWORD size, LPSTR out) {
  if (int e = faults::beforeNamed(Call::currentDirectory, "")) {
    SetLastError(static_cast<DWORD>(e));
    return 0;
  }
  return ::GetCurrentDirectoryA(size, out);
}
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR out, LPSTR* part) {
  if (int e = faults::beforeNamed(Call::fullName, name)) {
    SetLastError(static_cast<DWORD>(e));
    return 0;
  }
  return ::GetFullPathNameA(name, size, out, part);
}
BOOL GetConsoleScreenBufferInfo(HANDLE h, PCONSOLE_SCREEN_BUFFER_INFO info) {
  if (refused(Call::terminalSize, h)) return FALSE;
  return ::GetConsoleScreenBufferInfo(h, info);
}
#else
using ::CloseHandle;
using ::CreateFileA;
using ::GetConsoleScreenBufferInfo;
using ::GetCurrentDirectoryA;
using ::GetFileAttributesA;
using ::GetFileInformationByHandle;
using ::GetFileSizeEx;
using ::GetFullPathNameA;
using ::ReadFile;
using ::SetEndOfFile;
using ::SetFilePointerEx;
using ::WriteFile;
#endif
}  // namespace sys

namespace {

HANDLE win(Handle h) {
  return reinterpret_cast<HANDLE>(h);
}
Handle ours(HANDLE h) {
  return reinterpret_cast<Handle>(h);
}

// The C runtime's descriptors 0, 1 and 2 in binary mode as well: the program itself writes CR LF
// and reads bytes, and a text-mode descriptor would drop CR on input, stop at a control-Z of its
// own accord and double CR on output, should anything ever go through the runtime.
void binaryStandardStreams() {
  static const bool done = [] {
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    return true;
  }();
  static_cast<void>(done);
}

bool isConsole(HANDLE h) {
  DWORD mode = 0;
  return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

// Set once a console event is being handled: the thread that handles it.
std::atomic<DWORD> gEventThread{0};

}  // namespace

Handle standardInput() {
  binaryStandardStreams();
  return ours(GetStdHandle(STD_INPUT_HANDLE));
}

Handle standardOutput() {
  binaryStandardStreams();
  return ours(GetStdHandle(STD_OUTPUT_HANDLE));
}

// A folder takes new files unless it is missing or not a folder; whether it is read-only is
// decided by the first create, as on the system's own file dialogs.
int folderRefusal(const char* absoluteName) {
  DWORD attributes = sys::GetFileAttributesA(absoluteName);
  if (attributes == INVALID_FILE_ATTRIBUTES) return static_cast<int>(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return ERROR_DIRECTORY;
  return 0;
}

// Every mode opens for reading and writing (or reading only, at the second try); other processes
// may read the file meanwhile but not write it. A file opened in the append mode is positioned at
// its end once: no one else may write it, so every later write lands at the end.
// The system keeps the current directory's name: nothing is kept of it here.
OpenResult openFile(FileState& state, const char* absoluteName, Presence presence, bool readOnly) {
  DWORD access = readOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  DWORD share = FILE_SHARE_READ;
  // After a sharing violation, the read-only try lets other processes keep writing.
  if (readOnly && state.lastRefusal == static_cast<int>(ERROR_SHARING_VIOLATION)) {
    share |= FILE_SHARE_WRITE;
  }
  DWORD disposition = OPEN_EXISTING;
  if (presence == Presence::mustNotExist) disposition = CREATE_NEW;
  if (presence == Presence::createIfMissing) disposition = OPEN_ALWAYS;
  HANDLE h = sys::CreateFileA(absoluteName, access, share, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    state.lastRefusal = static_cast<int>(GetLastError());
    return {kNoHandle, state.lastRefusal};
  }
  state.lastRefusal = 0;
  if (presence == Presence::createIfMissing) {
    LARGE_INTEGER zero{};
    if (sys::SetFilePointerEx(h, zero, nullptr, FILE_END) == 0) {
      DWORD error = GetLastError();
      sys::CloseHandle(h);
      return {kNoHandle, static_cast<int>(error)};
    }
  }
  return {ours(h), 0};
}

// The open table on Windows. A refusal of access, or a file held by another process, gets one
// more try for reading only; a sharing violation that persists is an open failure with the
// system's text, like every reason not listed here.
Failure openFailureFor(int error, bool& retryReadOnly) {
  retryReadOnly = false;
  switch (static_cast<DWORD>(error)) {
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Failure::cannotOverwrite;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_FILE_NOT_FOUND:
      return Failure::fileNotFound;
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_BAD_PATHNAME:
      return Failure::fileNameError;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      retryReadOnly = true;
      return Failure::permissionDenied;
    case ERROR_SHARING_VIOLATION:
      retryReadOnly = true;
      return Failure::openFailure;
    case ERROR_INVALID_DRIVE:
      return Failure::noSuchDevice;
    default:
      return Failure::openFailure;
  }
}

// Separators of a Windows name: "/", "\\" and the drive colon, and NUL. A "\\" that is the trail
// byte of a Shift-JIS double-byte character (lead bytes 0x81-0x9F and 0xE0-0xFC, trail bytes
// 0x40-0x7E and 0x80-0xFC) is part of the character. A byte that cannot be a trail byte is a
// character of its own after a lead byte too, as the system reads it.
bool leavesCurrentDirectory(const char* name, std::size_t size) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(name[i]); };
  for (std::size_t i = 0; i < size; ++i) {
    unsigned char c = byte(i);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 < size) {
      unsigned char t = byte(i + 1);
      if ((t >= 0x40 && t <= 0x7E) || (t >= 0x80 && t <= 0xFC)) {
        ++i;  // the trail byte belongs to its character
        continue;
      }
    }
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return true;
  }
  return false;
}

namespace {

// Copies `size` bytes to `out` as far as `capacity` allows; returns `size`.
std::size_t copyOut(const char* data, std::size_t size, char* out, std::size_t capacity) {
  std::memcpy(out, data, size < capacity ? size : capacity);
  return size;
}

// The current directory, a backslash, and the name with its slashes written as backslashes: the
// form shown for a name that the system cannot complete (empty, or holding a NUL byte).
std::size_t joinToCurrentDirectory(const char* name, std::size_t size, char* out,
                                   std::size_t capacity) {
  char dir[MAX_PATH * 4];
  DWORD n = sys::GetCurrentDirectoryA(sizeof dir, dir);
  if (n >= sizeof dir) n = 0;
  std::size_t length = 0;
  auto put = [&](char c) {
    if (length < capacity) out[length] = c;
    ++length;
  };
  // Without the directory's name, the name stays relative: joined to nothing, it would name a file
  // at the root of the drive.
  for (DWORD i = 0; i < n; ++i) put(dir[i]);
  if (n != 0 && dir[n - 1] != '\\') put('\\');
  for (std::size_t i = 0; i < size; ++i) put(name[i] == '/' ? '\\' : name[i]);
  return length;
}

}  // namespace

// The system completes the name, as Windows writes it: backslashes, "." and ".." resolved,
// trailing dots and blanks of the last segment dropped.
std::size_t absoluteName(FileState&, const char* name, std::size_t size, char* out,
                         std::size_t capacity) {
  char given[4096];
  const void* nul = std::memchr(name, '\0', size);
  std::size_t head =
      nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - name) : size;
  if (head == 0 || head >= sizeof given) return joinToCurrentDirectory(name, size, out, capacity);
  std::memcpy(given, name, head);
  given[head] = '\0';
  char full[32768];
  DWORD n = sys::GetFullPathNameA(given, sizeof full, full, nullptr);
  if (n == 0 || n >= sizeof full) {
    // A name from the root or with a drive is opened as it was given; joined to the current
    // directory it would name another file.
    if (given[0] == '\\' || given[0] == '/' || given[1] == ':')
      return copyOut(name, size, out, capacity);
    return joinToCurrentDirectory(name, size, out, capacity);
  }
  std::size_t length = copyOut(full, n, out, capacity);
  // A NUL byte ends the name for the system: the rest is shown after the completed part.
  for (std::size_t i = head; i < size; ++i) {
    if (length < capacity) out[length] = name[i] == '/' ? '\\' : name[i];
    ++length;
  }
  return length;
}

// The console keeps its own modes through a console event.
void keepTerminalModes(bool, void (*)(void*), void*) {}

bool localeIsUtf8() {
  return false;
}

bool systemNamesFollowRun() {
  return false;
}

bool isTerminal(StandardStream stream) {
  DWORD which = stream == StandardStream::input    ? STD_INPUT_HANDLE
                : stream == StandardStream::output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
  return isConsole(GetStdHandle(which));
}

std::size_t terminalColumns(StandardStream stream) {
  DWORD which = stream == StandardStream::input    ? STD_INPUT_HANDLE
                : stream == StandardStream::output ? STD_OUTPUT_HANDLE
                                                   : STD_ERROR_HANDLE;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!sys::GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) return 0;
  return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
}

bool isNonFolder(const char* name) {
  DWORD attributes = sys::GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t readSome(Handle h, char* data, std::size_t size) {
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  if (sys::ReadFile(win(h), data, want, &got, nullptr) == 0) {
    DWORD error = GetLastError();
    // The writer of a pipe has gone: the end of the input.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    if (error != ERROR_OPERATION_ABORTED || !isConsole(win(h))) return -1;
    got = 0;
  }
  if (got == 0 && isConsole(win(h))) {
    // A console read that returns nothing was cut short by control-C or control-BREAK (the end
    // of console input is a control-Z line, which has bytes). The event's handler runs on a
    // thread of its own and ends the process; give it the time to come.
    for (int i = 0; i < 50 && gEventThread.load() == 0; ++i) Sleep(20);
    while (gEventThread.load() != 0) Sleep(INFINITE);
  }
  return got;
}

std::int64_t writeSome(Handle h, const char* data, std::size_t size) {
  DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD put = 0;
  if (sys::WriteFile(win(h), data, want, &put, nullptr) == 0) return -1;
  if (put == 0) {
    SetLastError(ERROR_WRITE_FAULT);  // nothing written and no reason given: never loop on it
    return -1;
  }
  return put;
}

int lastError() {
  return static_cast<int>(GetLastError());
}

bool closeFile(Handle h) {
  return sys::CloseHandle(win(h)) != 0;
}

bool isDirectory(Handle h) {
  BY_HANDLE_FILE_INFORMATION info;
  return sys::GetFileInformationByHandle(win(h), &info) != 0 &&
         (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::int64_t fileSize(Handle h) {
  LARGE_INTEGER size;
  return sys::GetFileSizeEx(win(h), &size) != 0 ? size.QuadPart : -1;
}

// Also leaves the file position at the new end, where the next write belongs.
bool truncateFile(Handle h, std::int64_t size) {
  LARGE_INTEGER at;
  at.QuadPart = size;
  return sys::SetFilePointerEx(win(h), at, nullptr, FILE_BEGIN) != 0 &&
         sys::SetEndOfFile(win(h)) != 0;
}

const char* errorText(int error) {
  static char text[512];
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           static_cast<DWORD>(error), 0, text, sizeof text, nullptr);
  // The system's texts end in a line end (and sometimes a blank) of their own.
  while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
  if (n == 0) {
    static constexpr char kUnknown[] = "system error ";
    std::memcpy(text, kUnknown, sizeof kUnknown - 1);
    n = sizeof kUnknown - 1;
    char digits[12];
    int d = 0;
    auto v = static_cast<unsigned>(error);
    do {
      digits[d++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v != 0);
    while (d > 0) text[n++] = digits[--d];
  }
  text[n] = '\0';
  return text;
}

const char* textLineEnd() {
  return "\r\n";
}

void writeDiagnostic(const char* data, std::size_t size) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  while (size > 0) {
    DWORD put = 0;
    DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    if (sys::WriteFile(err, data, want, &put, nullptr) == 0 || put == 0) return;
    data += put;
    size -= put;
  }
}

// Console events. The system calls the handler routine on a thread of its own while the run's
// thread goes on, so "holding" the events is a lock: the run takes it around every change of a
// unit's table entry or buffers, and the handler takes it before it writes anything. Once an event
// has come, the run's thread stops at its next hold, so the handler never sees a buffer half
// handed over, and closes the units with whole records only. The lock is never given back: the
// handler ends the process.
namespace {

// What the handler routine must reach, set before any event can come: the system calls the routine
// with nothing of the run's, so this, like the hold's lock below, is the one state outside the run.
void (*gEventHandler)(void* context, ConsoleEvent) = nullptr;
void* gEventContext = nullptr;

struct HoldLock {
  CRITICAL_SECTION section;
  HoldLock() { InitializeCriticalSection(&section); }
};

CRITICAL_SECTION& holdLock() {
  static HoldLock lock;
  return lock.section;
}

// Holds taken by this thread and not yet released.
thread_local int tHolds = 0;

}  // namespace

// The routine registered with the console; it is external so that a test can deliver the events
// the console cannot be made to send (control-BREAK, window closed) on a thread of its own.
BOOL WINAPI onConsoleControl(DWORD type) {
  ConsoleEvent event;
  switch (type) {
    case CTRL_C_EVENT:
      event = ConsoleEvent::controlC;
      break;
    case CTRL_BREAK_EVENT:
      event = ConsoleEvent::controlBreak;
      break;
    case CTRL_CLOSE_EVENT:
      event = ConsoleEvent::windowClose;
      break;
    default:
      return FALSE;  // log-off and shutdown are not the program's to handle
  }
  if (gEventHandler == nullptr) return FALSE;
  DWORD self = GetCurrentThreadId();
  DWORD none = 0;
  if (!gEventThread.compare_exchange_strong(none, self) && none != self) {
    // A second event while the first is handled: the process is about to end anyway.
    for (;;) Sleep(INFINITE);
  }
  holdConsoleEvents();
  gEventHandler(gEventContext, event);  // never returns
  return TRUE;
}

// A handle the process lacks is no number the next file opened could take.
void holdStandardDescriptors() {}

void installConsoleEvents(void (*handler)(void* context, ConsoleEvent), void* context) {
  binaryStandardStreams();
  holdLock();
  gEventHandler = handler;
  gEventContext = context;
  // A process started in a new process group, or by a parent that ignores control-C, inherits
  // the "ignore control-C" setting; this program handles the event itself.
  SetConsoleCtrlHandler(nullptr, FALSE);
  SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

void holdConsoleEvents() {
  DWORD handling = gEventThread.load();
  if (handling != 0 && tHolds == 0 && handling != GetCurrentThreadId()) {
    // An event is being handled on another thread: it ends the process.
    for (;;) Sleep(INFINITE);
  }
  EnterCriticalSection(&holdLock());
  ++tHolds;
}

void releaseConsoleEvents() {
  --tHolds;
  LeaveCriticalSection(&holdLock());
}

void endByEvent(ConsoleEvent, ExitStatus status) {
  ExitProcess(static_cast<UINT>(status));
}

}  // namespace roadtrk::platform
