// The files a run works on, as the record layer asks for them: through the platform file for the
// system's own (SystemFiles), or files a test keeps in memory. The run's record layer holds the
// one it uses (record_io.h); each call of the layer's is one call here, never one per byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "recordio/platform.h"

namespace roadtrk {

class FileSystem {
 public:
  // As the platform's calls of the same names (platform.h); a failed call's reason is lastError().
  virtual std::size_t absoluteName(const char* name, std::size_t size, char* out,
                                   std::size_t capacity) = 0;
  virtual int folderRefusal(const char* absoluteName) = 0;
  virtual platform::OpenResult openFile(const char* absoluteName, platform::Presence presence,
                                        bool readOnly) = 0;
  // The failure of an open refused with `error`, one of this file system's codes.
  virtual Failure openFailureFor(int error, bool& retryReadOnly) = 0;
  virtual bool isDirectory(platform::Handle h) = 0;
  // Standard input and output as well, by the platform's handles of them.
  virtual std::int64_t readSome(platform::Handle h, char* data, std::size_t size) = 0;
  virtual std::int64_t writeSome(platform::Handle h, const char* data, std::size_t size) = 0;
  virtual int lastError() = 0;
  // Safe in the console-event handler.
  virtual bool closeFile(platform::Handle h) = 0;
  virtual std::int64_t fileSize(platform::Handle h) = 0;
  virtual bool truncateFile(platform::Handle h, std::int64_t size) = 0;

 protected:
  ~FileSystem() = default;
};

// The system's files, through the platform file.
class SystemFiles final : public FileSystem {
 public:
  std::size_t absoluteName(const char* name, std::size_t size, char* out,
                           std::size_t capacity) override;
  int folderRefusal(const char* absoluteName) override;
  platform::OpenResult openFile(const char* absoluteName, platform::Presence presence,
                                bool readOnly) override;
  Failure openFailureFor(int error, bool& retryReadOnly) override;
  bool isDirectory(platform::Handle h) override;
  std::int64_t readSome(platform::Handle h, char* data, std::size_t size) override;
  std::int64_t writeSome(platform::Handle h, const char* data, std::size_t size) override;
  int lastError() override;
  bool closeFile(platform::Handle h) override;
  std::int64_t fileSize(platform::Handle h) override;
  bool truncateFile(platform::Handle h, std::int64_t size) override;

 private:
  platform::FileState state_{};
};

}  // namespace roadtrk
