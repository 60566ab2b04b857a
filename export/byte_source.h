// Where a TrackReader takes its bytes from: an input file (export/input_file.h), or bytes already
// in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace trkexport {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Up to size bytes into data, as many as come at once (a pipe may give fewer than are still to
  // come); 0 at the end. Throws ExportError (ExitStatus::unreadable) when the bytes cannot be read.
  virtual std::size_t read(char* data, std::size_t size) = 0;
};

// Bytes in memory, which stay the caller's.
class MemorySource : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : rest_(bytes) {}

  std::size_t read(char* data, std::size_t size) override {
    const std::size_t n = std::min(size, rest_.size());
    if (n > 0) std::memcpy(data, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

}  // namespace trkexport
