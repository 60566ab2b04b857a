// Track files (PCX5 2.09 track text), one per route, on unit 20: the first active link of a route
// announces the route and creates its file; later links reopen it for appending. Each link's
// segment is written and its file closed before the next link is read, so a file on disk is
// complete up to its last link.
#pragma once

#include <cstdint>

#include "conversion/route_table.h"
#include "conversion/run_state.h"

namespace roadtrk {

// Connects unit 20 to the route's track file (in slot `slot`) and writes everything up to the new
// segment's column header; a new route is announced on the console unless the run is quiet.
void openTrackSegment(RecordIo& io, TrackFiles& tracks, RouteSlot& route, std::int32_t slot,
                      bool quiet);

// One track point line per point 1..pointCount.
void writeTrackPoints(RecordIo& io, const PointBuffer& points, std::int32_t pointCount);

// Closes unit 20: the file is complete on disk until the route's next link.
void closeTrack(RecordIo& io);

// Degrees of a coordinate in 1/36000 degree: the latitude in double precision, the longitude
// rounded to single precision and widened back, so that lonUnits 5022360 (139.51 degrees) is
// written 139.5099945.
double latitudeDegrees(std::int32_t latUnits);
double longitudeDegrees(std::int32_t lonUnits);

}  // namespace roadtrk
