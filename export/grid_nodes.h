// What the program has learnt of a datum grid's nodes: whether each node is known, holds data or
// is wanted, and the offsets of the nodes that hold data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace trkexport {

// Bytes from calloc, zeroed in pages the system gives only once touched: a table of a whole grid
// takes memory only where a run goes. Null when the system refuses them.
struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};
using ZeroedBytes = std::unique_ptr<std::uint8_t[], FreeMemory>;
inline ZeroedBytes zeroedBytes(std::size_t count) {
  return ZeroedBytes(static_cast<std::uint8_t*>(std::calloc(count, 1)));
}

class GridNodes {
 public:
  enum class State : std::uint8_t {
    unknown = 0,  // not asked
    data = 1,     // asked: its offsets are kept
    noData = 2,   // asked: it holds no data (the grid's 0 at sea), nothing kept
    wanted = 3,   // not asked yet, but a point will need it: asked in the next round
  };
  // A node's offsets as PROJ holds them: single precision, radians.
  struct Offsets {
    float lon = 0;
    float lat = 0;
  };

  GridNodes(int columns, int rows);
  GridNodes(const GridNodes&) = delete;
  GridNodes& operator=(const GridNodes&) = delete;

  int columns() const { return columns_; }
  int rows() const { return rows_; }
  std::size_t index(int column, int row) const {
    return static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_) +
           static_cast<std::size_t>(column);
  }
  // The four corners of the cell whose south-west node is first, in the order of a cell's corner
  // bits: south-west, south-east, north-west, north-east.
  std::array<std::size_t, 4> corners(std::size_t first) const {
    const std::size_t columns = static_cast<std::size_t>(columns_);
    return {first, first + 1, first + columns, first + columns + 1};
  }

  State state(std::size_t node) const {
    return static_cast<State>((states_[node / 4] >> (2 * (node % 4))) & 3);
  }
  void setState(std::size_t node, State state) {
    std::uint8_t& byte = states_[node / 4];
    const int shift = static_cast<int>(2 * (node % 4));
    byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (static_cast<int>(state) << shift));
  }
  // Marks a node not yet asked as wanted; true when it was not asked.
  bool markWanted(std::size_t node) {
    const State s = state(node);
    if (s == State::data || s == State::noData) return false;
    setState(node, State::wanted);
    return true;
  }

  // Keeps a node's offsets and marks it as holding data (offsets of 0 take no memory).
  void keep(int column, int row, Offsets offsets);
  // The offsets of a node that holds data; zero for any other (the grid's own value at sea, to
  // within a rounding error).
  Offsets offsets(int column, int row) const {
    const std::uint32_t block = blockOf_[blockIndex(column, row)];
    if (block == 0) return {};
    return blocks_[block - 1][slot(column, row)];
  }

  // The memory the offsets take, for the record of a run.
  std::size_t blockBytes() const { return blocks_.size() * sizeof(Offsets) * kBlockNodes; }

 private:
  // Offsets are kept in blocks of 8 by 8 nodes (about 0.1 by 0.07 degree), made where a node
  // holding offsets other than 0 is kept: land and the coast, not the open sea.
  static constexpr int kBlockSide = 8;
  static constexpr int kBlockNodes = kBlockSide * kBlockSide;
  std::size_t blockIndex(int column, int row) const {
    return static_cast<std::size_t>(row / kBlockSide) * static_cast<std::size_t>(blockColumns_) +
           static_cast<std::size_t>(column / kBlockSide);
  }
  static std::size_t slot(int column, int row) {
    return static_cast<std::size_t>((row % kBlockSide) * kBlockSide + column % kBlockSide);
  }
  int columns_;
  int rows_;
  int blockColumns_;
  // Two bits a node, in zeroed pages: those of the area a run never touches take no memory.
  ZeroedBytes states_;
  std::vector<std::uint32_t> blockOf_;  // of each block of nodes: its number in blocks_ + 1, or 0
  std::vector<std::unique_ptr<Offsets[]>> blocks_;
};

}  // namespace trkexport
