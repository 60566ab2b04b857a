// Files held in memory: the FileSystem a test gives a run's record layer in place of the system's,
// so that a whole conversion runs without touching a disk. A relative name is completed against
// the folder "/memory"; standard input and output (the platform's handles of them) are strings.
#pragma once

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "recordio/file_system.h"

namespace roadtrk::testing_files {

// Stores file contents as strings keyed by absolute name, and gives out handles that each pair
// such a name with a byte position. A name is completed by absoluteName, opened by openFile, and
// the handle then leads readSome and writeSome back to the string in the map, so two handles on
// one name share bytes but not positions. Opening reports its error in its result, while calls on
// an unknown handle leave theirs for lastError. The console strings need no opening.
class MemoryFiles final : public FileSystem {
 public:
  static constexpr std::string_view kFolder = "/memory";

  std::map<std::string, std::string> files;  // by absolute name
  std::set<std::string> folders{std::string(kFolder)};
  std::string consoleInput;
  std::string consoleOutput;

  static std::string absolute(std::string_view name) {
    // No "." or ".." is resolved: "a.txt" becomes "/memory/a.txt", but "/memory/./a.txt" stays a
    // different key.
    if (name.starts_with('/')) return std::string(name);
    return std::string(kFolder) + "/" + std::string(name);
  }

  void add(std::string_view name, std::string bytes) { files[absolute(name)] = std::move(bytes); }

  // The file's bytes, or null when there is none of that name.
  const std::string* find(std::string_view name) const {
    // A lookup with [] would create an empty file here and change what a test counts.
    auto it = files.find(absolute(name));
    return it == files.end() ? nullptr : &it->second;
  }

  // How many files are open now.
  std::size_t openCount() const { return open_.size(); }

  std::size_t absoluteName(const char* name, std::size_t size, char* out,
                           std::size_t capacity) override {
    const std::string full = absolute(std::string_view(name, size));
    // Copies what fits, with no terminator, and returns the full length, so a result above
    // capacity tells the caller the name was cut.
    std::memcpy(out, full.data(), full.size() < capacity ? full.size() : capacity);
    return full.size();
  }

  int folderRefusal(const char* absoluteName) override {
    return folders.count(absoluteName) != 0 ? 0 : ENOENT;
  }

  platform::OpenResult openFile(const char* absoluteName, platform::Presence presence,
                                bool) override {
    const bool there = files.count(absoluteName) != 0;
    if (presence == platform::Presence::mustExist && !there) return {platform::kNoHandle, ENOENT};
    if (presence == platform::Presence::mustNotExist && there) {
      return {platform::kNoHandle, EEXIST};
    }
    // This creates the entry when it is missing, so a new file exists, empty, before its first
    // write.
    std::string& bytes = files[absoluteName];
    const platform::Handle h = nextHandle_++;
    // With createIfMissing writing goes on at the end: an existing file of 12 bytes starts at
    // position 12. Other modes start at 0 and keep the old bytes.
    open_[h] = {absoluteName, presence == platform::Presence::createIfMissing ? bytes.size() : 0};
    return {h, 0};
  }

  // Its own codes are the POSIX ones, whatever the system.
  Failure openFailureFor(int error, bool& retryReadOnly) override {
    retryReadOnly = false;
    return error == ENOENT   ? Failure::fileNotFound
           : error == EEXIST ? Failure::cannotOverwrite
                             : Failure::openFailure;
  }

  bool isDirectory(platform::Handle) override { return false; }

  std::int64_t readSome(platform::Handle h, char* data, std::size_t size) override {
    std::string_view from;
    std::size_t* pos = nullptr;
    if (h == platform::standardInput()) {
      from = consoleInput;
      pos = &consoleRead_;
    } else if (OpenFile* f = openFile(h)) {
      from = files[f->name];
      pos = &f->pos;
    } else {
      return refuse(EBADF);
    }
    // The inner min gives 0 bytes at or past the end: with 10 bytes, position 8 and size 5, n is
    // 2.
    const std::size_t n = std::min(size, from.size() - std::min(*pos, from.size()));
    std::memcpy(data, from.data() + *pos, n);
    *pos += n;
    return static_cast<std::int64_t>(n);
  }

  std::int64_t writeSome(platform::Handle h, const char* data, std::size_t size) override {
    if (h == platform::standardOutput()) {
      consoleOutput.append(data, size);
      return static_cast<std::int64_t>(size);
    }
    OpenFile* f = openFile(h);
    if (f == nullptr) return refuse(EBADF);
    std::string& bytes = files[f->name];
    // Overwrites what is there and grows the string for the rest: 5 bytes at position 8 of 10
    // replace 2 and leave 13.
    bytes.replace(f->pos, std::min(size, bytes.size() - f->pos), data, size);
    f->pos += size;
    return static_cast<std::int64_t>(size);
  }

  int lastError() override { return error_; }

  bool closeFile(platform::Handle h) override {
    // refuse returns -1, so the comparison yields false while recording the error.
    if (open_.erase(h) == 0) return refuse(EBADF) == 0;
    return true;
  }

  std::int64_t fileSize(platform::Handle h) override {
    OpenFile* f = openFile(h);
    return f == nullptr ? refuse(EBADF) : static_cast<std::int64_t>(files[f->name].size());
  }

  bool truncateFile(platform::Handle h, std::int64_t size) override {
    OpenFile* f = openFile(h);
    if (f == nullptr) return refuse(EBADF) == 0;
    // Growing fills with zero bytes; positions of open handles do not move.
    files[f->name].resize(static_cast<std::size_t>(size));
    return true;
  }

 private:
  struct OpenFile {
    std::string name;
    std::size_t pos;
  };

  // The pointer holds only until the handle is closed.
  OpenFile* openFile(platform::Handle h) {
    auto it = open_.find(h);
    return it == open_.end() ? nullptr : &it->second;
  }

  std::int64_t refuse(int error) {
    error_ = error;
    return -1;
  }

  std::map<platform::Handle, OpenFile> open_;
  // Counts up at each open and is never reused, so a closed handle stays unknown.
  platform::Handle nextHandle_ = 100;
  std::size_t consoleRead_ = 0;
  int error_ = 0;
};

}  // namespace roadtrk::testing_files
