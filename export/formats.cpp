/*
 * Holds the one table of output formats and answers from it: lookups by format name or file name,
 * lists of names and extensions for messages, and the default option values. Each row carries the
 * function that makes its writer, and small adapters give writers with different constructors the
 * same signature. Rows have static storage, so the pointers and the span handed out stay valid for
 * the whole run.
 */
#include "export/formats.h"

#include "export/gdal_writer.h"
#include "export/geojson_writer.h"
#include "export/gpx_writer.h"
#include "export/html_writer.h"
#include "export/kml_writer.h"
#include "export/platform.h"
#include "export/svg_writer.h"

namespace trkexport {
namespace {

template <class Writer>
std::unique_ptr<FormatWriter> withCreator(OutputFile& out, const WriterSettings& settings) {
  return std::make_unique<Writer>(out, settings.creator);
}

template <class Writer>
std::unique_ptr<FormatWriter> withoutCreator(OutputFile& out, const WriterSettings&) {
  return std::make_unique<Writer>(out);
}

// The page's options; page() reads their values by these places.
constexpr FormatOption kPageOptions[] = {
    {"max-points", 20000000,
     "a ceiling (default {}): every point is drawn up to\n"
     "N, past it the lines are simplified with the\n"
     "smallest tolerance that fits"},
};

// Needs at least one value in settings.options, in the order of kPageOptions, as defaultOptions()
// lays them out.
std::unique_ptr<FormatWriter> page(OutputFile& out, const WriterSettings& settings) {
  return std::make_unique<HtmlWriter>(out, settings.creator, settings.options[0], settings.title);
}

// The formats GDAL writes, each by its own driver alone, registered by the function named.
constexpr const char* kGeoPackageOptions[] = {"SPATIAL_INDEX=YES", nullptr};
constexpr GdalFormat kGeoPackage{"GPKG", "RegisterOGRGeoPackage", kGeoPackageOptions, 0, true,
                                 true};
constexpr std::string_view kGeoPackageFiles[] = {".gpkg"};
constexpr const char* kFlatGeobufOptions[] = {"SPATIAL_INDEX=YES", nullptr};
constexpr GdalFormat kFlatGeobuf{
    "FlatGeobuf", "RegisterOGRFlatGeobuf", kFlatGeobufOptions, 0, false, false};
constexpr std::string_view kFlatGeobufFiles[] = {".fgb"};
// The .cpg says UTF-8, so that a reader takes the names as they are; a DBF's text fields need a
// width, and 254 bytes is its most.
constexpr const char* kShapefileOptions[] = {"ENCODING=UTF-8", nullptr};
constexpr GdalFormat kShapefile{
    "ESRI Shapefile", "RegisterOGRShape", kShapefileOptions, 254, false, false};
constexpr std::string_view kShapefileFiles[] = {".shp", ".shx", ".dbf", ".prj", ".cpg"};

// The format is a template argument by reference, which requires static storage; each
// instantiation is then a plain function that needs no captured state to know its driver.
template <const GdalFormat& kFormat>
std::unique_ptr<FormatWriter> throughGdal(OutputFile& out, const WriterSettings&) {
  return makeGdalWriter(out, kFormat);
}

// The order of the rows shows: both lists in messages follow it, and a lookup returns the first
// match. An empty second extension fills the place where a format has only one, and code that
// walks the extensions must skip it.
constexpr Format kFormats[] = {
    {"gpx",
     {"gpx", ""},
     "GPX 1.1, a trk per track, a trkseg per segment",
     {},
     OutputMode::stream,
     withCreator<GpxWriter>},
    {"geojson",
     {"geojson", "json"},
     "a GeoJSON FeatureCollection, a MultiLineString per track",
     {},
     OutputMode::stream,
     withoutCreator<GeoJsonWriter>},
    {"kml",
     {"kml", ""},
     "KML 2.2, a Placemark per track",
     {},
     OutputMode::stream,
     withCreator<KmlWriter>},
    {"svg",
     {"svg", ""},
     "a map picture of all tracks, a colour per route",
     {},
     OutputMode::stream,
     withoutCreator<SvgWriter>},
    {"html",
     {"html", "htm"},
     "one page of all tracks over map tiles (Leaflet inside)",
     kPageOptions,
     OutputMode::stream,
     page},
    {"gpkg",
     {"gpkg", ""},
     "a GeoPackage (GDAL), a feature per track, with its spatial index",
     {},
     OutputMode::byPath,
     throughGdal<kGeoPackage>,
     kGeoPackageFiles},
    {"fgb",
     {"fgb", ""},
     "a FlatGeobuf file (GDAL), a feature per track, with its spatial index",
     {},
     OutputMode::byPath,
     throughGdal<kFlatGeobuf>,
     kFlatGeobufFiles},
    {"shp",
     {"shp", ""},
     "an ESRI Shapefile (GDAL): .shp, .shx, .dbf, .prj and a .cpg of UTF-8",
     {},
     OutputMode::byPath,
     throughGdal<kShapefile>,
     kShapefileFiles},
};

// Folds only A to Z, whatever the locale; other bytes must be equal. The length test also keeps
// b[i] in range.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) {
      return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::span<const Format> formats() {
  return kFormats;
}

// Returns null when no row has the name. "GeoJSON" finds the geojson row, but "json" finds nothing
// here, being only an extension.
const Format* formatNamed(std::string_view name) {
  for (const Format& f : kFormats) {
    if (sameIgnoringCase(f.name, name)) return &f;
  }
  return nullptr;
}

// Only the part after the last dot of the last path component counts: "out/roads.v2.GPX" gives
// "GPX" and the gpx row. The directory is cut off first, so that the dot in "out.d/roads" is not
// taken for the start of an extension. Null means no extension or an unknown one.
const Format* formatOfFile(std::string_view fileName) {
  const std::size_t slash = platform::lastSeparator(fileName);
  const std::string_view last =
      slash == std::string_view::npos ? fileName : fileName.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // A name that is only its dot part (".gpx") is a hidden file without an extension.
  if (dot == std::string_view::npos || dot == 0) return nullptr;
  const std::string_view extension = last.substr(dot + 1);
  for (const Format& f : kFormats) {
    for (std::string_view e : f.extensions) {
      // A name ending in a dot ("roads.") has an empty extension; without the test for empty it
      // would match the filler in the gpx row.
      if (!e.empty() && sameIgnoringCase(e, extension)) return &f;
    }
  }
  return nullptr;
}

std::string formatNames(std::string_view separator, std::string_view last) {
  std::string names;
  const std::size_t n = std::size(kFormats);
  for (std::size_t i = 0; i < n; ++i) {
    // The last name gets its own joint: with ", " and " or " the list ends "fgb or shp". An empty
    // `last` means the separator is used there too.
    if (i > 0) names += i + 1 == n && !last.empty() ? last : separator;
    names += kFormats[i].name;
  }
  return names;
}

std::string formatExtensions() {
  std::string list;
  for (const Format& f : kFormats) {
    for (std::string_view e : f.extensions) {
      if (e.empty()) continue;
      if (!list.empty()) list += ", ";
      list += '.';
      list += e;
    }
  }
  return list;
}

// One value per option, at the option's own place in the table; a format without options gives an
// empty vector.
std::vector<std::uint64_t> defaultOptions(const Format& format) {
  std::vector<std::uint64_t> values;
  for (const FormatOption& o : format.options) values.push_back(o.byDefault);
  return values;
}

}  // namespace trkexport
