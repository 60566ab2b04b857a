#include "export/formats.h"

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

std::unique_ptr<FormatWriter> page(OutputFile& out, const WriterSettings& settings) {
  return std::make_unique<HtmlWriter>(out, settings.creator, settings.options[0], settings.title);
}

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
};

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

const Format* formatNamed(std::string_view name) {
  for (const Format& f : kFormats) {
    if (sameIgnoringCase(f.name, name)) return &f;
  }
  return nullptr;
}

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
      if (!e.empty() && sameIgnoringCase(e, extension)) return &f;
    }
  }
  return nullptr;
}

std::string formatNames(std::string_view separator, std::string_view last) {
  std::string names;
  const std::size_t n = std::size(kFormats);
  for (std::size_t i = 0; i < n; ++i) {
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

std::vector<std::uint64_t> defaultOptions(const Format& format) {
  std::vector<std::uint64_t> values;
  for (const FormatOption& o : format.options) values.push_back(o.byDefault);
  return values;
}

}  // namespace trkexport
