// The figures of every track in turn, written by a first pass and read back in the same order by
// the second: the counts as variable-length integers (seven bits a byte), the metres as the
// double itself, so that the length printed is the one the figures made. A track of a road
// network takes some ten bytes, kept in blocks of 64 KB that are never moved or copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "export/track_attributes.h"

namespace trkexport {

class TrackTotalsLog {
 public:
  void add(const TrackFigures::Totals& t) {
    putCount(t.segments);
    putCount(t.points);
    unsigned char bytes[sizeof(double)];
    std::memcpy(bytes, &t.metres, sizeof bytes);
    for (unsigned char b : bytes) put(b);
  }

  // The next track's figures, in the order added; zeros past the last.
  TrackFigures::Totals next() {
    TrackFigures::Totals t;
    if (read_ >= written_) return t;
    t.segments = takeCount();
    t.points = takeCount();
    unsigned char bytes[sizeof(double)];
    for (unsigned char& b : bytes) b = take();
    std::memcpy(&t.metres, bytes, sizeof bytes);
    return t;
  }

 private:
  static constexpr std::size_t kBlock = 64 * 1024;

  void put(unsigned char b) {
    if (written_ % kBlock == 0) blocks_.push_back(std::make_unique<unsigned char[]>(kBlock));
    blocks_.back()[written_ % kBlock] = b;
    ++written_;
  }
  unsigned char take() {
    const unsigned char b = blocks_[read_ / kBlock][read_ % kBlock];
    ++read_;
    return b;
  }
  void putCount(std::size_t n) {
    while (n >= 0x80) {
      put(static_cast<unsigned char>(n | 0x80));
      n >>= 7;
    }
    put(static_cast<unsigned char>(n));
  }
  std::size_t takeCount() {
    std::size_t n = 0;
    for (int shift = 0;; shift += 7) {
      const unsigned char b = take();
      n |= static_cast<std::size_t>(b & 0x7f) << shift;
      if (b < 0x80) return n;
    }
  }

  std::vector<std::unique_ptr<unsigned char[]>> blocks_;
  std::size_t written_ = 0;
  std::size_t read_ = 0;
};

}  // namespace trkexport
