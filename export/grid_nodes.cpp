#include "export/grid_nodes.h"

#include <new>
#include <string>

#include "export/export_error.h"

namespace trkexport {

namespace {

// The table's two parts: a node's state in 2 bits, and a block's place among the kept blocks.
[[noreturn]] void noMemoryFor(int columns, int rows, std::size_t bytes) {
  throw ExportError(ExitStatus::system, "not enough memory for the table of a datum grid's " +
                                            std::to_string(columns) + " x " + std::to_string(rows) +
                                            " nodes (" + std::to_string(bytes / (1024 * 1024)) +
                                            " MiB)");
}

// Blocks of `side` nodes that `nodes` in a row take, the last one maybe partly: without the
// overflow of nodes + side - 1 where a grid claims close to INT_MAX nodes.
constexpr int blocksFor(int nodes, int side) {
  return nodes / side + (nodes % side != 0 ? 1 : 0);
}

}  // namespace

GridNodes::GridNodes(int columns, int rows)
    : columns_(columns), rows_(rows), blockColumns_(blocksFor(columns, kBlockSide)) {
  const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  const std::size_t blocks = static_cast<std::size_t>(blockColumns_) *
                             static_cast<std::size_t>(blocksFor(rows, kBlockSide));
  const std::size_t bytes = (count + 3) / 4 + blocks * sizeof(std::uint32_t);
  try {
    blockOf_.resize(blocks);
  } catch (const std::bad_alloc&) {
    noMemoryFor(columns, rows, bytes);
  }
  // calloc, not new and a fill: the pages stay untouched until a node in them is marked.
  states_ = zeroedBytes((count + 3) / 4);
  if (states_ == nullptr) noMemoryFor(columns, rows, bytes);
}

void GridNodes::keep(int column, int row, Offsets offsets) {
  setState(index(column, row), State::data);
  if (offsets.lon == 0 && offsets.lat == 0) return;  // what offsets() says of a node not kept
  std::uint32_t& block = blockOf_[blockIndex(column, row)];
  if (block == 0) {
    blocks_.push_back(std::make_unique<Offsets[]>(kBlockNodes));
    block = static_cast<std::uint32_t>(blocks_.size());
  }
  blocks_[block - 1][slot(column, row)] = offsets;
}

}  // namespace trkexport
