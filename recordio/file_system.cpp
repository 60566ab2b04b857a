/*
 * Forwards each file request of the record layer to the platform function of the same name and
 * returns its result unchanged, with no retry or buffering here. absoluteName and openFile share
 * state_; the other calls pass on just their arguments.
 */
#include "recordio/file_system.h"

namespace roadtrk {

std::size_t SystemFiles::absoluteName(const char* name, std::size_t size, char* out,
                                      std::size_t capacity) {
  return platform::absoluteName(state_, name, size, out, capacity);
}

int SystemFiles::folderRefusal(const char* absoluteName) {
  return platform::folderRefusal(absoluteName);
}

platform::OpenResult SystemFiles::openFile(const char* absoluteName, platform::Presence presence,
                                           bool readOnly) {
  // The name comes without a length, so it must end in a NUL.
  return platform::openFile(state_, absoluteName, presence, readOnly);
}

Failure SystemFiles::openFailureFor(int error, bool& retryReadOnly) {
  return platform::openFailureFor(error, retryReadOnly);
}

bool SystemFiles::isDirectory(platform::Handle h) {
  return platform::isDirectory(h);
}

std::int64_t SystemFiles::readSome(platform::Handle h, char* data, std::size_t size) {
  return platform::readSome(h, data, size);
}

std::int64_t SystemFiles::writeSome(platform::Handle h, const char* data, std::size_t size) {
  return platform::writeSome(h, data, size);
}

// Takes no handle, so ask right after the failed call, before another call can replace the reason.
int SystemFiles::lastError() {
  return platform::lastError();
}

bool SystemFiles::closeFile(platform::Handle h) {
  return platform::closeFile(h);
}

std::int64_t SystemFiles::fileSize(platform::Handle h) {
  return platform::fileSize(h);
}

bool SystemFiles::truncateFile(platform::Handle h, std::int64_t size) {
  return platform::truncateFile(h, size);
}

}  // namespace roadtrk
