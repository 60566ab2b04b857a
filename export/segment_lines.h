// Segments as lines, for the formats whose lines need two positions (a GeoJSON LineString, a KML
// LineString): a segment of fewer points is left out. The decision is the segment's, not a
// piece's: a piece may hold a single point of a longer segment (a datum line ends a piece early),
// so a segment's first point is held back until a second one shows that the segment is a line.
#pragma once

#include <cstddef>

#include "export/track_reader.h"

namespace trkexport {

struct Position {
  double longitude = 0;
  double latitude = 0;
  double height = 0;
  bool hasHeight = false;
};

class SegmentLines {
 public:
  // Hands the points of piece on as lines: startLine() before a line's first position,
  // position(const Position&) for each, endLine() after its last.
  template <class StartLine, class OnPosition, class EndLine>
  void add(const PointPiece& piece, StartLine&& startLine, OnPosition&& position,
           EndLine&& endLine) {
    if (piece.startsSegment) {
      held_ = false;
      inLine_ = false;
    }
    for (std::size_t i = 0; i < piece.size(); ++i) {
      const Position p{piece.longitude[i], piece.latitude[i], piece.height[i],
                       piece.hasHeight[i] != 0};
      if (inLine_) {
        position(p);
      } else if (!held_) {
        first_ = p;
        held_ = true;
      } else {
        startLine();
        position(first_);
        position(p);
        inLine_ = true;
      }
    }
    if (piece.endsSegment) {
      if (inLine_) endLine();
      held_ = false;
      inLine_ = false;
    }
  }

 private:
  Position first_;
  bool held_ = false;    // first_ is the segment's only point so far
  bool inLine_ = false;  // the segment has two points or more, and its line is open
};

}  // namespace trkexport
