// The end-to-end harness on Windows (harness.cpp is the POSIX one): the program is started with
// CreateProcess in a fresh directory under the system's temporary directory, its standard
// streams are pipes served by threads, and control-C reaches it through a console that the
// harness allocates for itself. The file names of the run are ANSI names, so on a Japanese system
// a Shift-JIS name is the same bytes here as in the program.
#include <windows.h>
//
#include <psapi.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "e2e/harness.h"
#include "e2e/harness_platform.h"

namespace e2e {

namespace {

std::string windowsName(std::string name) {
  for (char& c : name) {
    if (c == '/') c = '\\';
  }
  return name;
}

std::string systemText(const std::string& what) {
  return what + " failed, error " + std::to_string(GetLastError());
}

}  // namespace

namespace platform {

std::string pathIn(const std::string& root, const std::string& relative) {
  return relative.empty() ? root : root + "\\" + windowsName(relative);
}

void makeDirectory(const std::string& path) {
  CreateDirectoryA(path.c_str(), nullptr);
}

void writeFile(const std::string& path, const std::string& bytes) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error(systemText("create " + path));
  DWORD put = 0;
  bool ok = bytes.empty() ||
            (WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) != 0 &&
             put == bytes.size());
  CloseHandle(h);
  if (!ok) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error(systemText("read " + path));
  std::string bytes;
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) bytes.append(chunk, got);
  CloseHandle(h);
  return bytes;
}

void forEachEntry(const std::string& directory,
                  const std::function<void(const std::string& name, EntryKind kind)>& visit) {
  WIN32_FIND_DATAA entry;
  HANDLE find = FindFirstFileA((directory + "\\*").c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = entry.cFileName;
    if (name == "." || name == "..") continue;
    visit(name, (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::directory
                                                                         : EntryKind::file);
  } while (FindNextFileA(find, &entry) != 0);
  FindClose(find);
}

void removeTree(const std::string& path) {
  forEachEntry(path, [&](const std::string& name, EntryKind kind) {
    std::string p = path + "\\" + name;
    SetFileAttributesA(p.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (kind == EntryKind::directory) {
      removeTree(p);
    } else {
      DeleteFileA(p.c_str());
    }
  });
  RemoveDirectoryA(path.c_str());
}

}  // namespace platform

namespace {

// The system's temporary directory in its long form, without the final backslash.
std::string temporaryRoot() {
  char buf[MAX_PATH + 1];
  DWORD n = GetTempPathA(sizeof buf, buf);
  if (n == 0 || n > sizeof buf) throw std::runtime_error(systemText("GetTempPath"));
  char full[MAX_PATH + 1];
  DWORD m = GetLongPathNameA(buf, full, sizeof full);
  std::string root = m > 0 && m < sizeof full ? std::string(full, m) : std::string(buf, n);
  while (root.size() > 3 && root.back() == '\\') root.pop_back();
  return root;
}

constexpr char kRunDirectoryPrefix[] = "\\roadtrk-e2e-";
constexpr std::size_t kRunDirectorySuffix = 6;

std::string makeRunDirectory() {
  static std::mt19937 random(static_cast<unsigned>(GetCurrentProcessId() ^ GetTickCount()));
  const std::string root = temporaryRoot();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = root + kRunDirectoryPrefix;
    for (std::size_t i = 0; i < kRunDirectorySuffix; ++i) {
      name += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
    }
    if (CreateDirectoryA(name.c_str(), nullptr) != 0) return name;
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error(systemText("CreateDirectory"));
}

// The program as the system names it. The build gives a POSIX path when it cross-compiles; Wine
// translates it to its own drive letters.
std::string programName() {
  std::string name = ROADTRK_BINARY;
  if (name.empty() || name[0] != '/') return windowsName(name);
  using ToDos = WCHAR* (*)(const char*);
  auto toDos = reinterpret_cast<ToDos>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
  if (toDos == nullptr) throw std::runtime_error("no Windows name for " + name);
  WCHAR* wide = toDos(name.c_str());
  if (wide == nullptr) throw std::runtime_error("no Windows name for " + name);
  char narrow[MAX_PATH * 4];
  int n = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, wide);
  if (n <= 0) throw std::runtime_error("no Windows name for " + name);
  return narrow;
}

// The console that control-C is sent through. The harness itself runs with pipes and no console;
// it gets one of its own (keeping its standard handles), and a program started in a new process
// group on it receives the event alone.
void ensureConsole() {
  static const bool ready = [] {
    HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    FreeConsole();
    if (AllocConsole() == 0) throw std::runtime_error(systemText("AllocConsole"));
    SetStdHandle(STD_INPUT_HANDLE, in);
    SetStdHandle(STD_OUTPUT_HANDLE, out);
    SetStdHandle(STD_ERROR_HANDLE, err);
    SetConsoleCtrlHandler(nullptr, TRUE);  // the harness is never the one interrupted
    return true;
  }();
  static_cast<void>(ready);
}

struct Pipe {
  HANDLE read = nullptr;
  HANDLE write = nullptr;
};

// A pipe whose end `childEnd` the program inherits.
Pipe makePipe(bool childReads) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Pipe p;
  if (CreatePipe(&p.read, &p.write, &inherit, 0) == 0) {
    throw std::runtime_error(systemText("CreatePipe"));
  }
  SetHandleInformation(childReads ? p.write : p.read, HANDLE_FLAG_INHERIT, 0);
  return p;
}

void closeHandle(HANDLE& h) {
  if (h != nullptr) CloseHandle(h);
  h = nullptr;
}

}  // namespace

std::size_t runDirectorySize() {
  return temporaryRoot().size() + sizeof kRunDirectoryPrefix - 1 + kRunDirectorySuffix;
}

Result runRoadtrk(const Run& run) {
  if (!run.symlinks.empty())
    throw std::runtime_error("the Windows harness makes no symbolic links");
  if (run.fileSizeLimit >= 0) throw std::runtime_error("Windows has no file size limit");
  if (run.signal != 0 && run.signal != SIGINT) {
    throw std::runtime_error("only control-C can be sent to a program on Windows");
  }
  Result result;
  result.directory = makeRunDirectory();
  placeFiles(run, result.directory);
  const std::string workingDirectory = platform::pathIn(result.directory, run.workingDirectory);

  if (run.signal != 0) ensureConsole();
  Pipe in = makePipe(true), out = makePipe(false), err = makePipe(false);
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.read;
  startup.hStdOutput = out.write;
  startup.hStdError = err.write;
  PROCESS_INFORMATION process{};
  const std::string program = programName();
  std::string commandLine = "\"" + program + "\"";
  // The tests' arguments hold no quotes or backslashes before quotes: quoting each is enough.
  for (const std::string& a : run.arguments) commandLine += " \"" + a + "\"";
  DWORD flags = run.signal != 0 ? CREATE_NEW_PROCESS_GROUP : 0;
  const auto start = std::chrono::steady_clock::now();
  if (CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                     workingDirectory.c_str(), &startup, &process) == 0) {
    throw std::runtime_error(systemText("CreateProcess"));
  }
  closeHandle(in.read);
  closeHandle(out.write);
  closeHandle(err.write);

  std::mutex m;
  std::condition_variable changed;
  bool ended = false;
  std::string failure;  // a harness failure, reported once the threads are done
  bool outEnded = false;
  auto reader = [&](HANDLE h, std::string& into) {
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(h, chunk, sizeof chunk, &got, nullptr) != 0 && got > 0) {
      std::lock_guard<std::mutex> lock(m);
      into.append(chunk, got);
      changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(m);
    if (&into == &result.out) outEnded = true;
    changed.notify_all();
  };
  std::thread outReader(reader, out.read, std::ref(result.out));
  std::thread errReader(reader, err.read, std::ref(result.err));
  std::thread writer([&] {
    std::size_t written = 0;
    while (written < run.input.size()) {
      DWORD put = 0;
      DWORD want = static_cast<DWORD>(std::min<std::size_t>(run.input.size() - written, 65536));
      if (WriteFile(in.write, run.input.data() + written, want, &put, nullptr) == 0) break;
      written += put;
    }
    // Standard input stays open while a console event is on its way: the handler runs on a thread
    // of its own, and an end of input seen first would be a run ending otherwise. With a console,
    // its input does not end when control-C is pressed either.
    std::unique_lock<std::mutex> lock(m);
    changed.wait(lock, [&] { return run.signal == 0 || ended; });
    lock.unlock();
    closeHandle(in.write);
  });

  const auto deadline = start + std::chrono::seconds(run.timeoutSeconds);
  if (run.signal != 0) {
    std::unique_lock<std::mutex> lock(m);
    const auto notBefore = start + std::chrono::milliseconds(run.signalAfterMilliseconds);
    changed.wait_until(lock, deadline,
                       [&] { return outEnded || result.out.size() >= run.signalAfterOutput; });
    if (!outEnded && std::chrono::steady_clock::now() < notBefore) {
      changed.wait_until(lock, notBefore, [&] { return outEnded; });
    }
    if (!outEnded && GenerateConsoleCtrlEvent(CTRL_C_EVENT, process.dwProcessId) == 0) {
      failure = systemText("GenerateConsoleCtrlEvent");
      TerminateProcess(process.hProcess, 255);
    }
  }
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  DWORD wait = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
  if (WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
    TerminateProcess(process.hProcess, 255);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  result.milliseconds = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now() - start)
                                              .count());
  {
    std::lock_guard<std::mutex> lock(m);
    ended = true;  // the writer may close standard input now
    changed.notify_all();
  }
  writer.join();
  outReader.join();
  errReader.join();
  closeHandle(out.read);
  closeHandle(err.read);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  result.status = static_cast<int>(code);
  PROCESS_MEMORY_COUNTERS memory{};
  if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory) != 0) {
    result.peakRssKiB = static_cast<long>(memory.PeakWorkingSetSize / 1024);
  }
  closeHandle(process.hProcess);
  closeHandle(process.hThread);

  if (!failure.empty()) {
    platform::removeTree(result.directory);
    throw std::runtime_error(failure);
  }
  takeFiles(run, result);
  return result;
}

}  // namespace e2e
