/*
 * Keeps a 64-bit hash of each key, not the key, until more than kExactLimit distinct hashes have
 * gathered, then folds them into registers. New hashes go onto an unsorted tail, which merge()
 * sorts into the unique front. Only merge() switches to estimating, and nothing switches back.
 * count() merges the outstanding tail first, so it changes the object and may itself make the
 * switch.
 */
#include "export/distinct_counter.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "export/fnv1a.h"

namespace trkexport {

namespace {

// FNV-1a, then a mixer so that every bit depends on every byte (the estimate reads the top bits
// and counts the zeros of the rest).
std::uint64_t hashOf(std::string_view key) {
  std::uint64_t h = fnv1a(key);
  h ^= h >> 30;
  h *= 0xbf58476d1ce4e5b9u;
  h ^= h >> 27;
  h *= 0x94d049bb133111ebu;
  h ^= h >> 31;
  return h;
}

}  // namespace

void DistinctCounter::add(std::string_view key) {
  const std::uint64_t hash = hashOf(key);
  if (estimating_) {
    estimate(hash);
    return;
  }
  hashes_.push_back(hash);
  // The tail counts duplicates too, so the vector never holds more than 65536 + 4096 = 69632
  // hashes.
  if (hashes_.size() - sorted_ >= 4096) merge();
}

void DistinctCounter::merge() {
  const auto middle = hashes_.begin() + static_cast<std::ptrdiff_t>(sorted_);
  std::sort(middle, hashes_.end());
  std::inplace_merge(hashes_.begin(), middle, hashes_.end());
  hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
  sorted_ = hashes_.size();
  if (sorted_ > kExactLimit) {
    estimating_ = true;
    for (std::uint64_t hash : hashes_) estimate(hash);
    hashes_ = {};
    sorted_ = 0;
  }
}

void DistinctCounter::estimate(std::uint64_t hash) {
  const std::size_t index = hash >> (64 - kRegisterBits);
  // The bit set just below the 52 remaining hash bits ends the count of zeros, so the rank runs
  // from 1 to 53.
  const std::uint64_t rest = (hash << kRegisterBits) | (std::uint64_t{1} << (kRegisterBits - 1));
  const auto rank = static_cast<std::uint8_t>(std::countl_zero(rest) + 1);
  registers_[index] = std::max(registers_[index], rank);
}

std::uint64_t DistinctCounter::count() {
  if (!estimating_) {
    merge();
    if (!estimating_) return sorted_;
  }
  constexpr double m = 1 << kRegisterBits;
  double sum = 0;
  std::size_t zeros = 0;
  for (std::uint8_t r : registers_) {
    sum += std::ldexp(1.0, -r);
    zeros += r == 0 ? 1 : 0;
  }
  double e = 0.7213 / (1 + 1.079 / m) * m * m / sum;
  if (e <= 2.5 * m && zeros > 0) e = m * std::log(m / static_cast<double>(zeros));
  return static_cast<std::uint64_t>(std::llround(e));
}

}  // namespace trkexport
