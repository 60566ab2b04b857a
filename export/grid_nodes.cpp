#include "export/grid_nodes.h"

#include <new>

namespace trkexport {

GridNodes::GridNodes(int columns, int rows)
    : columns_(columns),
      rows_(rows),
      blockColumns_((columns + kBlockSide - 1) / kBlockSide),
      blockOf_(static_cast<std::size_t>(blockColumns_) *
               static_cast<std::size_t>((rows + kBlockSide - 1) / kBlockSide)) {
  const std::size_t count = static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows);
  // calloc, not new and a fill: the pages stay untouched until a node in them is marked.
  states_.reset(static_cast<std::uint8_t*>(std::calloc((count + 3) / 4, 1)));
  if (states_ == nullptr) throw std::bad_alloc();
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
