// The formats roadtrk-export writes, in one table that the option parser, --help and the rule of
// -o's extension all read: a format is added in one place.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "export/output_file.h"
#include "export/track_writer.h"

namespace trkexport {

// What a writer may take beside its output.
struct WriterSettings {
  std::string creator;      // the program and its version
  std::uint64_t maxPoints;  // the most points a page holds before its lines are simplified
};

struct Format {
  std::string_view name;                       // as -f takes it
  std::array<std::string_view, 2> extensions;  // of -o's file, that choose it; "" for none
  std::string_view help;                       // what --help says of it
  std::unique_ptr<TrackWriter> (*makeWriter)(OutputFile& out, const WriterSettings& settings);
};

// In the order --help lists them; the first is the default.
std::span<const Format> formats();

// The format -f names, in any case as extensions are ("GPX" is gpx), or null.
const Format* formatNamed(std::string_view name);

// The format of an output file's extension (its last name's part after the last dot, in any
// case), or null when it has none or names none.
const Format* formatOfFile(std::string_view fileName);

// The names, "gpx|geojson|kml|svg" with separator "|" and no `last`, or "gpx, geojson, kml or svg".
std::string formatNames(std::string_view separator, std::string_view last = {});

// The extensions, ".gpx, .geojson, .json, .kml, .svg".
std::string formatExtensions();

}  // namespace trkexport
