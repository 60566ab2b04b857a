// The state of one conversion run, the record I/O layer's included, created by the driver and
// handed to each step that reads or changes part of it. A fresh run is a fresh, value-initialised
// object, whose conversion fields start as zero bytes: `main` keeps its one run in static storage,
// tests make theirs on the heap (`std::make_unique<RunState>()`), the fuzz target makes one again
// in the same storage for each input. Its tables are fixed-size, megabytes in all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "conversion/route_table.h"
#include "conversion/run_report.h"
#include "recordio/record_io.h"

namespace roadtrk {

// Units of the conversion.
inline constexpr std::int32_t kInputUnit = 10;  // the link ledger file, then the node-link file
inline constexpr std::int32_t kTrackUnit = 20;  // the track file of the link being written

// A file name as the user gave it. A typed name is the whole 40-byte field as read, blanks
// included; a name given as an argument keeps its own length. Longer than any absolute name the
// unit table accepts, so that a diagnostic can show such a name as given.
inline constexpr std::size_t kMaxGivenName = 4096;
struct GivenName {
  std::array<char, kMaxGivenName> bytes;
  std::size_t size;

  std::string_view text() const { return {bytes.data(), size}; }
};

// The most shape points one link may have; a link announcing more stops the run. The point
// arrays have a few entries to spare.
inline constexpr std::int32_t kMaxLinkPoints = 500;
inline constexpr std::int32_t kPointEntries = 504;

// Shape points of the current link in 1/36000 degree, indexed from 1.
struct PointBuffer {
  std::array<std::int32_t, kPointEntries + 1> lonUnits;
  std::array<std::int32_t, kPointEntries + 1> latUnits;
};

// What the track files of the run share.
struct TrackFiles {
  bool omitDatum;        // new track files go without the datum block ("2K" data)
  std::int32_t created;  // track files created so far, as the route announcements count them
  GivenName folder;      // where track files go; empty: the current directory
};

struct RunState {
  RecordIo io;  // the record I/O layer's state: units, traceback, the UTF-8 edges
  GivenName ledgerName;
  GivenName nodeLinkName;
  RouteTable routes;
  // From the node-link file's counts line, and the largest node sequence number.
  std::int32_t nodeCount;
  std::int32_t linkCount;
  std::int32_t nodeSeqMax;
  PointBuffer points;
  TrackFiles tracks;
  RunReport report;
};

}  // namespace roadtrk
