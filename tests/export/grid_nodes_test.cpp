// What the program keeps of a grid's nodes, held directly: each node's state in its two bits, and
// the offsets in blocks of 8 by 8 nodes, over grids whose columns and rows are no multiple of 8
// (the Tohoku grid's 532 columns end in a block of 4), where a block reckoned wrongly at the east
// edge is one of the west edge's a row of blocks higher.
#include "export/grid_nodes.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using trkexport::GridNodes;

struct Size {
  int columns;
  int rows;
};

// The shipped grids (TKY2JGD 1833 by 2580, Tohoku 532 by 804), one block exactly, one node more
// each way, and a single row.
const Size kSizes[] = {{1833, 2580}, {532, 804}, {8, 8}, {9, 9}, {17, 1}};

// Offsets no two nodes share, none of them 0.
GridNodes::Offsets offsetsOf(int column, int row) {
  return {static_cast<float>(column + 1), static_cast<float>(-(row + 1))};
}

// The columns on either side of each edge where blocks meet: the first two, the last two, and
// those on either side of a block's border near each end.
std::vector<int> edgeColumns(int columns) {
  std::vector<int> picked;
  for (int c :
       {0, 1, 7, 8, columns - 9, columns - 8, columns - 5, columns - 4, columns - 2, columns - 1}) {
    if (c >= 0 && c < columns && (picked.empty() || c > picked.back())) picked.push_back(c);
  }
  return picked;
}

TEST(GridNodes, EveryNodeAtTheEdgesKeepsItsOwnOffsets) {
  for (const Size& size : kSizes) {
    SCOPED_TRACE(std::to_string(size.columns) + " by " + std::to_string(size.rows));
    GridNodes nodes(size.columns, size.rows);
    const std::vector<int> columns = edgeColumns(size.columns);
    for (int row = 0; row < size.rows; ++row) {
      for (int column : columns) nodes.keep(column, row, offsetsOf(column, row));
    }
    for (int row = 0; row < size.rows; ++row) {
      for (int column : columns) {
        const GridNodes::Offsets got = nodes.offsets(column, row);
        const GridNodes::Offsets want = offsetsOf(column, row);
        ASSERT_EQ(got.lon, want.lon) << "column " << column << ", row " << row;
        ASSERT_EQ(got.lat, want.lat) << "column " << column << ", row " << row;
        ASSERT_EQ(nodes.state(nodes.index(column, row)), GridNodes::State::data);
      }
    }
    // A node beside them never kept is no node's: zero offsets, not asked.
    if (size.columns > 10) {
      EXPECT_EQ(nodes.offsets(2, size.rows - 1).lon, 0.0f);
      EXPECT_EQ(nodes.state(nodes.index(2, size.rows - 1)), GridNodes::State::unknown);
    }
  }
}

TEST(GridNodes, TheEastEdgesBlocksAreTheirOwn) {
  // The Tohoku grid: its last column's node of the first row, and the first column's of the
  // second row of blocks (row 8), lie in different blocks; so do the last block's nodes.
  GridNodes nodes(532, 804);
  nodes.keep(531, 0, {1.0f, 2.0f});
  EXPECT_EQ(nodes.blockBytes(), 64 * sizeof(GridNodes::Offsets));
  nodes.keep(528, 0, {3.0f, 4.0f});  // the same block of 4 by 8 nodes
  EXPECT_EQ(nodes.blockBytes(), 64 * sizeof(GridNodes::Offsets));
  nodes.keep(0, 8, {5.0f, 6.0f});
  EXPECT_EQ(nodes.blockBytes(), 2 * 64 * sizeof(GridNodes::Offsets));
  EXPECT_EQ(nodes.offsets(3, 8).lon, 0.0f) << "the west edge reads the east edge's node";
  nodes.keep(531, 803, {7.0f, 8.0f});
  EXPECT_EQ(nodes.blockBytes(), 3 * 64 * sizeof(GridNodes::Offsets));
  EXPECT_EQ(nodes.offsets(531, 0).lon, 1.0f);
  EXPECT_EQ(nodes.offsets(528, 0).lon, 3.0f);
  EXPECT_EQ(nodes.offsets(0, 8).lon, 5.0f);
  EXPECT_EQ(nodes.offsets(531, 803).lat, 8.0f);
}

TEST(GridNodes, OffsetsOfZeroTakeNoBlock) {
  GridNodes nodes(532, 804);
  nodes.keep(100, 100, {0.0f, 0.0f});
  EXPECT_EQ(nodes.blockBytes(), 0u);
  EXPECT_EQ(nodes.state(nodes.index(100, 100)), GridNodes::State::data);
}

TEST(GridNodes, EachNodesStateIsItsOwnInTheSharedByte) {
  // Four nodes a byte: setting one leaves its neighbours as they were, whatever they hold.
  GridNodes nodes(9, 9);
  const GridNodes::State states[] = {GridNodes::State::wanted, GridNodes::State::noData,
                                     GridNodes::State::data, GridNodes::State::unknown};
  for (std::size_t node = 0; node < 12; ++node) nodes.setState(node, states[node % 4]);
  for (std::size_t node = 0; node < 12; ++node) {
    EXPECT_EQ(nodes.state(node), states[node % 4]) << node;
  }
  nodes.setState(5, GridNodes::State::wanted);
  EXPECT_EQ(nodes.state(4), states[0]);
  EXPECT_EQ(nodes.state(5), GridNodes::State::wanted);
  EXPECT_EQ(nodes.state(6), states[2]);
  // A node asked is not wanted again; one not asked, or wanted already, is.
  EXPECT_FALSE(nodes.markWanted(1));  // no data
  EXPECT_FALSE(nodes.markWanted(2));  // data
  EXPECT_TRUE(nodes.markWanted(3));
  EXPECT_TRUE(nodes.markWanted(0));
  EXPECT_EQ(nodes.state(3), GridNodes::State::wanted);
  EXPECT_EQ(nodes.state(2), GridNodes::State::data);
}

}  // namespace
