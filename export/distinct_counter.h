// Counts distinct keys in bounded memory: exactly up to kExactLimit of them (8 bytes each, by a
// 64-bit hash), then by an estimate (HyperLogLog over 4096 registers, some 1.6 % off) in 4 KB.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace trkexport {

class DistinctCounter {
 public:
  static constexpr std::size_t kExactLimit = 65536;

  void add(std::string_view key);
  // The number of distinct keys added, exact while exact().
  std::uint64_t count();
  bool exact() const { return !estimating_; }

 private:
  static constexpr int kRegisterBits = 12;
  void merge();
  void estimate(std::uint64_t hash);

  std::vector<std::uint64_t> hashes_;  // sorted and unique up to sorted_
  std::size_t sorted_ = 0;
  bool estimating_ = false;
  std::array<std::uint8_t, std::size_t{1} << kRegisterBits> registers_{};
};

}  // namespace trkexport
