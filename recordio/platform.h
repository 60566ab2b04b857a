// The operating system, as the record I/O layer sees it. One implementation per system
// (platform_posix.cpp, ...); nothing else in the program calls the system. Calls that fail report
// the system's own error code, which only the platform file interprets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/exit_status.h"
#include "recordio/failure_code.h"

namespace roadtrk::platform {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

Handle standardInput();
Handle standardOutput();

// What the platform file keeps of a run's opens from one call to the next; zero bytes at the start.
// Where names are completed here (POSIX), the current directory, asked of the system once per run
// (the program never changes it): a track file is opened for every link, and the question would
// cost a system call each time. Its text with "." and ".." resolved is kept too.
struct FileState {
  bool asked;
  bool known;  // false: the system refused the directory's name
  char path[4096];
  std::size_t pathSize;
  char resolved[4096];
  std::size_t resolvedSize;  // without the trailing "/"
  // Where the second try of a refused open depends on its reason (Windows): the last one.
  int lastRefusal;
};

// Whether a folder is there and takes new files: 0, or the system's reason why not.
int folderRefusal(const char* absoluteName);

// What an open does about a file that is, or is not, there.
enum class Presence : std::uint8_t {
  mustExist,        // open the file only if it exists
  mustNotExist,     // create the file; fail if it exists
  createIfMissing,  // and every write goes to the end of the file
};

struct OpenResult {
  Handle handle;  // kNoHandle on failure
  int error;      // the system's error code when the open failed
};

// Opens for reading and writing, or for reading only; others may read the file meanwhile.
OpenResult openFile(FileState& state, const char* absoluteName, Presence presence, bool readOnly);

// How the open table reads the system's reason for a refused open. `retryReadOnly` is set when the
// reason allows one more try for reading only.
Failure openFailureFor(int error, bool& retryReadOnly);

// True when the name is not acceptable as a plain file name in the current directory: it holds a
// path separator or a byte the file system cannot take.
bool leavesCurrentDirectory(const char* name, std::size_t size);

// Completes a name (already trimmed) against the current directory; returns its length, or a
// length greater than `capacity` when it did not fit (the buffer then holds a cut-short form).
std::size_t absoluteName(FileState& state, const char* name, std::size_t size, char* out,
                         std::size_t capacity);

// Bytes read (0 at the end of the input), or -1 with lastError().
std::int64_t readSome(Handle h, char* data, std::size_t size);

// Where standard input's bytes come from while a line editor owns the terminal (same contract as
// readSome, with `context` first); the record input asks it instead of the system.
using LineSource = std::int64_t (*)(void* context, char* data, std::size_t size);

// With `keep`, the terminal's modes as they are now are put back before a console event is
// handled, should a line editor be holding the terminal raw meanwhile, and while the process is
// stopped (control-Z): on continuing, the editor's modes are set again and `redraw(context)` shows
// its line anew. Without, nothing is, and a stop is the system's own again.
void keepTerminalModes(bool keep, void (*redraw)(void* context), void* context);

// Whether the user's locale (LC_ALL, else LC_CTYPE, else LANG) has UTF-8 for its character set.
// Takes the character classes of that locale for the process, for a line editor's sake. The
// Windows console has code pages instead: false there.
bool localeIsUtf8();

// Whether a UTF-8 run gives the system its file names in UTF-8 (POSIX, where a name is bytes and
// the locale's are UTF-8), or the system takes them in its own code page whatever the run
// (Windows' ANSI calls: code page 932 on a Japanese Windows), as the run keeps them.
bool systemNamesFollowRun();

enum class StandardStream : std::uint8_t { input, output, error };
bool isTerminal(StandardStream stream);
// The width of the terminal (or console window) on the stream, in columns; 0 when not known.
std::size_t terminalColumns(StandardStream stream);

// True when something is there under `name` and it is not a folder.
bool isNonFolder(const char* name);
// Bytes written (at least 1), or -1 with lastError().
std::int64_t writeSome(Handle h, const char* data, std::size_t size);
int lastError();
bool closeFile(Handle h);
bool isDirectory(Handle h);
// The file's size in bytes, or -1.
std::int64_t fileSize(Handle h);
// Cuts the file back to `size` bytes (used to keep a file to whole records after a refused write).
bool truncateFile(Handle h, std::int64_t size);

// The system's own text for an error code, as a C string (no allocation).
const char* errorText(int error);

// How a line of text ends on this system (LF; CR LF on Windows): the end of the help's and the
// version's lines, which a shell or a pager takes. The console records keep CR LF everywhere.
const char* textLineEnd();

// Writes to standard error; safe inside the console-event handler.
void writeDiagnostic(const char* data, std::size_t size);

// A standard descriptor (0, 1, 2) the process was started without is taken by the null device.
// Otherwise the next file opened gets its number, and diagnostics or prompts would be written into
// that file. Made first, before any file is opened.
void holdStandardDescriptors();

// Routes the console's events (control-C, control-BREAK, window closed) to `handler`, which never
// returns; a signal that the process was started with ignored (nohup, a background job) stays
// ignored. Also makes a refused write past a file size limit a write error rather than a signal,
// and holds the standard descriptors (holdStandardDescriptors).
// A termination request (what service managers and `timeout` send) is handled the same way where
// the system has one.
enum class ConsoleEvent : std::uint8_t { controlC, controlBreak, windowClose, termination };
// `context` is handed to the handler as it is.
void installConsoleEvents(void (*handler)(void* context, ConsoleEvent), void* context);
// Events held off while a unit's table entry or buffers change; a held event is handled at once
// when the hold ends.
void holdConsoleEvents();
void releaseConsoleEvents();

// Ends the process after a console event: where the system has signals, control-C and a
// termination request end by their own signal, with its default action, so that the shell sees
// the death by the signal (and stops an interactive loop); otherwise, and for the other events,
// with `status`.
[[noreturn]] void endByEvent(ConsoleEvent event, ExitStatus status);

}  // namespace roadtrk::platform
