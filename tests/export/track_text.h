// Track files as roadtrk writes them, for the tests of roadtrk-export: the head of a file of one
// track without a datum block, and point lines to follow it.
#pragma once

#include <cstdio>
#include <string>

namespace exporttest {

// The file's header and coordinate system, then the first segment's header and column header.
inline const std::string kTrackHead =
    "H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DEG\r\n"
    "\r\nH  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n";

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
