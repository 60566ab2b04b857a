// Track files as roadtrk writes them, for the tests of roadtrk-export: the head of a file of one
// track without a datum block, and point lines to follow it; and the Tokyo datum line as a file
// made by hand may hold it.
#pragma once

#include <cstdio>
#include <string>

#include "support/track_file.h"

namespace exporttest {

// The first segment's header and column header.
inline const std::string kSegmentHead = "H  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n";

// The file's header and coordinate system, then the first segment's head.
inline const std::string kTrackHead = trackfile::kHeader + kSegmentHead;

// The values of trackfile::kTokyoDatum one blank apart, without a line end: the reader splits the
// line at its blanks, not at roadtrk's columns.
inline const std::string kTokyoDatumLine =
    "M  G Tokyo 116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 +6.805070e+02";

// `count` distinct points in Tokyo, one T line each, going north-east.
inline std::string pointLines(int count) {
  std::string t;
  char line[64];
  for (int i = 0; i < count; ++i) {
    std::snprintf(line, sizeof line, "T  N35.%07d E139.%07d\r\n", 1000000 + 97 * i,
                  2000000 + 53 * i);
    t += line;
  }
  return t;
}

}  // namespace exporttest
