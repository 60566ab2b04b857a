// The text of a track file (PCX5 2.09 track text): file header, datum block, segment headers and
// one track point line per shape point.
#pragma once

#include <cstdint>

namespace roadtrk {

// The file header of a new track file, then the Tokyo datum block unless datumOmitFlag.
void writeFileHeader();

// The segment header for the route's current segmentCount, an empty line and the column header;
// an appended segment starts with an empty line.
void writeSegmentHeader(std::int32_t slot, bool appended);

// One track point line per point 1..pointCount of the PointBuffer.
void writeTrackPoints(std::int32_t pointCount);

// Closes unit 20: the file is complete on disk until the route's next link.
void closeTrack();

// Degrees of a coordinate in 1/36000 degree: the latitude in double precision, the longitude
// rounded to single precision and widened back, so that lonUnits 5022360 (139.51 degrees) is
// written 139.5099945.
double latitudeDegrees(std::int32_t latUnits);
double longitudeDegrees(std::int32_t lonUnits);

}  // namespace roadtrk
