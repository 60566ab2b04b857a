// GeoPackage, FlatGeobuf and Shapefile, written through GDAL's vector API by GDAL's driver of each
// (GDAL's own name for it in the format's row): a layer "tracks" of one feature per track, its
// geometry a MultiLineString of the track's segments (two points or more each, as GeoJSON's
// lines; longitude, latitude) and its fields those of every format with attributes
// (track_attributes.h). The layer's CRS is JGD2011 (EPSG:6668) when every point took GSI's path
// from the Tokyo datum, WGS84 (EPSG:4326) otherwise; the datum method in words is the document's
// metadata where the format keeps any (a GeoPackage's).
//
// GDAL makes the document's files itself, by name: the writer takes OutputFile's by-path mode and
// writes the files documentPath() names, which OutputFile puts in place whole on commit. GDAL's
// own messages are kept off the console: its first failure becomes the program's one line.
#pragma once

#include <array>
#include <memory>
#include <span>
#include <string_view>

#include "export/format_writer.h"
#include "export/output_file.h"

namespace trkexport {

// What a format's row tells the writer of its GDAL driver.
struct GdalFormat {
  const char* driver;        // GDAL's short name: "GPKG"
  const char* registration;  // the function of GDAL's library that registers that driver alone
  // Layer creation options, GDAL's "NAME=VALUE"; null-terminated.
  const char* const* layerOptions;
  int stringWidth;        // the string fields' width: 0 for none (a Shapefile's DBF needs one)
  bool keepsMetadata;     // the dataset keeps metadata items (others would make a side file)
  bool usesTransactions;  // many features a transaction (without, a GeoPackage syncs each one)
};

// The writer of one such format. Throws ExportError (system) when GDAL cannot be loaded or lacks
// the driver. On Windows the build has no GDAL: it throws NotInThisBuild (usage, one line).
std::unique_ptr<FormatWriter> makeGdalWriter(OutputFile& out, const GdalFormat& format);

}  // namespace trkexport
