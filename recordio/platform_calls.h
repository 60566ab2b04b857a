// The seam between the platform file and the system. Each system call of the platform file goes
// through its namespace `sys`: in the program the names there are the system's own functions, so
// a call costs exactly what it costs without the seam. A test build of the library
// (ROADTRK_FAULT_INJECTION, the fault variant in tests/faults) defines them as functions that first
// ask the table below, so that a test can make the Nth call of a kind fail with an error of its
// choice, or move fewer bytes than asked, and watch how a whole run takes it.
#pragma once

#include <cstddef>
#include <cstdint>
#if !defined(_WIN32)
#include <fcntl.h>
#include <stdio.h>   // rename, in the global namespace
#include <stdlib.h>  // mkstemp
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif
#if defined(ROADTRK_FAULT_INJECTION)
#include <string>
#include <vector>
#endif

namespace roadtrk::platform {

#if !defined(_WIN32)
// The calls themselves on POSIX systems. roadtrk makes them in its platform file; roadtrk-export
// makes its file calls (export/input_file.cpp, export/output_file.cpp, ...) here too, so that the
// same table refuses them. On Windows roadtrk's platform file has its own `sys`, with the calls of
// that system, and the export's calls are below.
namespace sys {
#if defined(ROADTRK_FAULT_INJECTION)
int open(const char* name, int flags, mode_t mode = 0);
int mkstemp(char* pattern);  // an open
ssize_t read(int h, void* data, std::size_t size);
ssize_t write(int h, const void* data, std::size_t size);
int close(int h);
int fstat(int h, struct stat* st);
off_t lseek(int h, off_t offset, int whence);
int ftruncate(int h, off_t size);
int stat(const char* name, struct stat* st);
int lstat(const char* name, struct stat* st);
ssize_t readlink(const char* name, char* buffer, std::size_t size);
int access(const char* name, int mode);
char* getcwd(char* buffer, std::size_t size);
int fsync(int h);
int rename(const char* from, const char* to);
int unlink(const char* name);
int fchmod(int h, mode_t mode);
int fchown(int h, uid_t owner, gid_t group);
int sync_file_range(int h, off_t from, off_t size, unsigned int flags);
int windowSize(int h, struct winsize* size);  // ioctl TIOCGWINSZ
#else
using ::access;
using ::close;
using ::fchmod;
using ::fchown;
using ::fstat;
using ::fsync;
using ::ftruncate;
using ::getcwd;
using ::lseek;
using ::lstat;
using ::mkstemp;
using ::open;
using ::read;
using ::readlink;
using ::rename;
using ::stat;
using ::sync_file_range;
using ::unlink;
using ::write;
// The one ioctl the program makes, under a name of its own: ioctl's request and argument are
// untyped.
inline int windowSize(int h, struct winsize* size) {
  return ::ioctl(h, TIOCGWINSZ, size);
}
#endif
}  // namespace sys
#else
// roadtrk-export's file calls on Windows, with POSIX's names and the C runtime's descriptors, made
// by its Windows platform file (export/platform_windows.cpp): every file is opened binary and not
// inherited, a temporary file can be removed while it is open, fsync is _commit and rename
// replaces a file that is there. roadtrk's own Windows platform file has its calls in `sys` too,
// under the system's names.
}  // namespace roadtrk::platform
#include <fcntl.h>
#include <io.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
// What POSIX has and MinGW-w64 lacks, as the export's calls take it here: no file is inherited
// anyway, no open makes a terminal the controlling one, there are no symbolic links, a write-back
// request is no call at all, and NAME_MAX is hidden under strict C++.
#define O_CLOEXEC 0
#define O_NOCTTY 0
#define O_TMPFILE 0x01000000  // no flag of the C runtime's: a delete-on-close file in the folder
#define S_ISLNK(mode) false
#define SYNC_FILE_RANGE_WRITE 0u
#if !defined(NAME_MAX)
#define NAME_MAX 255
#endif
#if !defined(EOPNOTSUPP)
#define EOPNOTSUPP 130
#endif
namespace roadtrk::platform {
namespace sys {
int open(const char* name, int flags, int mode = 0);
int mkstemp(char* pattern);
ssize_t read(int h, void* data, std::size_t size);
ssize_t write(int h, const void* data, std::size_t size);
int close(int h);
int fstat(int h, struct stat* st);
off_t lseek(int h, off_t offset, int whence);
int ftruncate(int h, off_t size);
int stat(const char* name, struct stat* st);
int lstat(const char* name, struct stat* st);
ssize_t readlink(const char* name, char* buffer, std::size_t size);
int access(const char* name, int mode);
int fsync(int h);
int rename(const char* from, const char* to);
int unlink(const char* name);
int fchmod(int h, mode_t mode);
int fchown(int h, int owner, int group);
int sync_file_range(int h, off_t from, off_t size, unsigned int flags);
}  // namespace sys
#endif

// The kinds of system call, as a test names them.
enum class Call : std::uint8_t {
  open,      // open; CreateFileA
  read,      // read; ReadFile
  write,     // write; WriteFile (diagnostics included)
  close,     // close; CloseHandle
  status,    // fstat, stat, lstat, readlink, access; GetFileInformationByHandle, GetFileSizeEx,
             // GetFileAttributesA
  truncate,  // ftruncate; SetEndOfFile
  seek,      // lseek (roadtrk-export); SetFilePointerEx
  currentDirectory,  // getcwd; GetCurrentDirectoryA
  fullName,          // GetFullPathNameA
  sync,              // fsync (roadtrk-export)
  rename,            // rename (roadtrk-export)
  remove,            // unlink (roadtrk-export)
  permissions,       // fchmod, fchown (roadtrk-export)
  writeBack,         // sync_file_range (roadtrk-export)
  terminalSize,      // ioctl TIOCGWINSZ; GetConsoleScreenBufferInfo
};
inline constexpr std::size_t kCallKinds = 15;

#if defined(ROADTRK_FAULT_INJECTION)
namespace faults {

const char* callName(Call call);
bool callNamed(const std::string& name, Call& call);

// What a test asks of one call: the `nth` call of its kind in the process (from 1) fails with
// `error`, the system's own error code, without being made (a close is made all the same: the
// systems release the handle of a close that reports an error); or, with `shortTransfer`, a read
// or write moves about half the bytes asked, at least one; or, with `stopAfter` (POSIX), the call
// is made and the process then stops (SIGSTOP), so that a test can signal it at that very point.
struct Fault {
  Call call = Call::open;
  std::uint32_t nth = 0;
  int error = 0;
  bool shortTransfer = false;
  bool stopAfter = false;
};

// One call as it happened: its kind, the file it went to (the name it opened, or the name given to
// a handle), the bytes asked, and what the table did to it.
struct CallRecord {
  Call call;
  std::string file;
  std::size_t size;
  int refusedWith;  // 0: made
  bool shortened;
};

void addFault(const Fault& fault);
void clearFaults();

// Names a handle the program did not open (the standard streams).
void nameHandle(std::intptr_t handle, const std::string& name);

// Every call so far, in order.
const std::vector<CallRecord>& calls();
// Has `listener` told of each call as it is decided, for a program that may leave without running
// its exit handlers (roadtrk-export ends with _Exit). The listener must make no call of the seam.
void reportEachCall(void (*listener)(const CallRecord&));

// Asked by the platform file before a call: the error to refuse it with, or 0 to make it; a
// transfer's `size` may come back smaller.
int before(Call call, std::intptr_t handle, std::size_t* size = nullptr);
int beforeNamed(Call call, const char* name);
// Told after an open that succeeded, and before a close.
void opened(std::intptr_t handle, const char* name);
// Asked by the platform file once a call is made: whether the calling thread's last call decided
// is one to stop after.
bool stopsAfterCall();
void closing(std::intptr_t handle);

}  // namespace faults
#endif

}  // namespace roadtrk::platform
