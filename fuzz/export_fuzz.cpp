// Arbitrary bytes as a track file, exported whole to every format of the formats' table: the
// reader, the datum shift and every writer. The input and the document stay in memory (memory
// files: the input is opened by its /proc name like any track file, the document goes to standard
// output). A run that fails must fail alike in every format, with a bad-input error naming the
// file; a document must be one its readers take: XML well formed (libxml2's reader), GeoJSON that
// RapidJSON parses, a page whose tracks block RapidJSON parses whole, positions in range
// (longitude in [-180, 180), latitude in [-90, 90]), lines of two positions or more, altitudes
// without exponent, and no control character anywhere.
#include <libxml/xmlreader.h>
#include <rapidjson/document.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/export_error.h"
#include "export/exporter.h"
#include "export/formats.h"
#include "export/output_file.h"

namespace {

// Prints the detail by its length, since a string_view need not end in a zero byte. The abort is
// what makes the fuzzer stop and keep the input; a plain return or exit status would not mark the
// check as failed.
[[noreturn]] void broken(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "broken promise: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

void check(bool condition, const char* what, std::string_view detail = {}) {
  if (!condition) broken(what, detail);
}

// A memory file for the input, and one in place of standard output for the documents.
struct MemoryFiles {
  // Members are initialised in the order they stand, so the descriptor is open before inputPath is
  // built from its number: descriptor 5 gives /proc/self/fd/5.
  int input = memfd_create("fuzz.trk", MFD_CLOEXEC);
  std::string inputPath = "/proc/self/fd/" + std::to_string(input);
  MemoryFiles() {
    const int output = memfd_create("document", MFD_CLOEXEC);
    // After dup2, descriptor 1 is a second handle on the memory file, which therefore outlives the
    // close below.
    if (input < 0 || output < 0 || dup2(output, STDOUT_FILENO) < 0) std::abort();
    close(output);
  }
};

void replace(int fd, const std::uint8_t* data, std::size_t size) {
  // Both steps are needed: without the truncation the tail of a longer earlier input would stay,
  // and without the rewind the bytes would land behind a gap of zeros.
  if (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0) std::abort();
  while (size > 0) {
    // write may take only part of the data, so the loop goes on from where it stopped.
    const ssize_t n = write(fd, data, size);
    if (n <= 0) std::abort();
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Hands back what one run wrote and empties the file for the next. A failed run needs this too, or
// its partial document would stand in front of the next format's.
std::string takeOutput() {
  std::string document;
  // Writing moves the offset of standard output, so the offset is the document's length as long as
  // the bytes went out in sequence from 0.
  const off_t size = lseek(STDOUT_FILENO, 0, SEEK_CUR);
  document.resize(static_cast<std::size_t>(size));
  // pread leaves the offset alone, and a short read counts as a failure of the harness.
  if (pread(STDOUT_FILENO, document.data(), document.size(), 0) != size) std::abort();
  if (ftruncate(STDOUT_FILENO, 0) != 0 || lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) std::abort();
  return document;
}

void checkPosition(double longitude, double latitude, std::string_view where) {
  // The condition is written as a negated "in range" so that NaN, which fails each comparison, is
  // refused as well. A longitude of -180 passes and 180 does not. Callers with a single axis pass
  // 0 for the other.
  if (!(longitude >= -180 && longitude < 180 && latitude >= -90 && latitude <= 90)) {
    broken("longitude in [-180, 180), latitude in [-90, 90]:",
           std::string(where) + " " + std::to_string(longitude) + " " + std::to_string(latitude));
  }
}

double number(std::string_view text) {
  // strtod needs a terminated string, while text may be a slice in the middle of a tuple, hence
  // the copy.
  return std::strtod(std::string(text).c_str(), nullptr);
}

// An xs:decimal: an optional sign, digits, an optional point and digits.
bool isDecimal(std::string_view text) {
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  bool digits = false;
  bool point = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  // At least one digit is required: "-" and "." fail, "5." and ".5" pass, and "1e5" has already
  // failed at the e.
  return digits;
}

// The returned view points into keep, so it holds only until the next call with the same keep. The
// copy is made before libxml2's string is freed.
std::string_view attribute(xmlTextReaderPtr reader, const char* name, std::string& keep) {
  xmlChar* value = xmlTextReaderGetAttribute(reader, reinterpret_cast<const xmlChar*>(name));
  keep = value != nullptr ? reinterpret_cast<const char*>(value) : "";
  xmlFree(value);
  return keep;
}

// KML coordinates: lon,lat[,height] tuples parted by blanks, two or more in a LineString.
void checkKmlLine(std::string_view text) {
  std::size_t tuples = 0;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \n");
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    // For the last tuple no blank is found, and substr with npos takes all that is left.
    const std::string_view tuple = text.substr(0, text.find_first_of(" \n"));
    text.remove_prefix(tuple.size());
    const std::size_t comma = tuple.find(',');
    check(comma != std::string_view::npos, "a KML tuple of lon,lat", tuple);
    const std::string_view rest = tuple.substr(comma + 1);
    // This position counts from rest, not from tuple. For "139.7,35.6,12" comma is 5, rest is
    // "35.6,12" and second is 4, which leaves "12" as the height. A fourth field would end up in
    // the height and fail isDecimal.
    const std::size_t second = rest.find(',');
    checkPosition(number(tuple.substr(0, comma)), number(rest.substr(0, second)), tuple);
    if (second != std::string_view::npos) {
      check(isDecimal(rest.substr(second + 1)), "a KML height in decimals", tuple);
    }
    ++tuples;
  }
  check(tuples >= 2, "a KML LineString of two positions or more");
}

void checkXml(const std::string& document, std::string_view format) {
  xmlTextReaderPtr reader =
      xmlReaderForMemory(document.data(), static_cast<int>(document.size()), "document.xml",
                         nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  check(reader != nullptr, "libxml2's reader starts");
  const std::string_view kind = format;
  std::string keep;
  std::string lastElement;
  int result = 0;
  while ((result = xmlTextReaderRead(reader)) == 1) {
    const int type = xmlTextReaderNodeType(reader);
    const char* name = reinterpret_cast<const char*>(xmlTextReaderConstLocalName(reader));
    if (type == XML_READER_TYPE_ELEMENT) {
      lastElement = name != nullptr ? name : "";
      if (kind == "gpx" && lastElement == "trkpt") {
        checkPosition(number(attribute(reader, "lon", keep)),
                      number(attribute(reader, "lat", keep)), "a GPX trkpt");
      } else if (kind == "gpx" && lastElement == "bounds") {
        for (const char* edge : {"minlon", "maxlon"}) {
          checkPosition(number(attribute(reader, edge, keep)), 0, "GPX bounds");
        }
        for (const char* edge : {"minlat", "maxlat"}) {
          checkPosition(0, number(attribute(reader, edge, keep)), "GPX bounds");
        }
      }
    } else if (type == XML_READER_TYPE_TEXT) {
      const char* value = reinterpret_cast<const char*>(xmlTextReaderConstValue(reader));
      const std::string_view text = value != nullptr ? value : "";
      if (kind == "gpx" && lastElement == "ele") check(isDecimal(text), "a GPX ele", text);
      if (kind == "kml" && lastElement == "coordinates") checkKmlLine(text);
    }
  }
  xmlFreeTextReader(reader);
  check(result == 0, "well-formed XML", format);
}

void checkGeoJson(const std::string& document) {
  rapidjson::Document d;
  d.Parse(document.data(), document.size());
  check(!d.HasParseError(), "GeoJSON that parses");
  // The order matters: RapidJSON's operator[] asserts on a missing member, so HasMember has to
  // come first.
  check(d.IsObject() && d.HasMember("features") && d["features"].IsArray(), "a FeatureCollection");
  for (const auto& feature : d["features"].GetArray()) {
    const auto& lines = feature["geometry"]["coordinates"];
    check(lines.IsArray(), "a MultiLineString");
    for (const auto& line : lines.GetArray()) {
      check(line.IsArray() && line.Size() >= 2, "a GeoJSON LineString of two positions or more");
      for (const auto& position : line.GetArray()) {
        check(position.IsArray() && (position.Size() == 2 || position.Size() == 3) &&
                  position[0].IsNumber() && position[1].IsNumber(),
              "a GeoJSON position");
        checkPosition(position[0].GetDouble(), position[1].GetDouble(), "a GeoJSON position");
      }
    }
  }
}

// The page's tracks, one JSON block in a script element that nothing in it may end early: it
// parses whole, and each track's data (export/html_writer.h: base64 over varints, 0 before each
// segment, then zigzag(dlat) + 1 and zigzag(dlon) a point, micro-degree steps from the point
// before) decodes whole, to points in range. A point rounded to micro-degrees may stand on 180
// degrees east, the antimeridian as -180 is.
void checkPage(const std::string& document) {
  const std::string_view open = "<script type=\"application/json\" id=\"roadtrk-tracks\">";
  const std::size_t begin = document.find(open);
  check(begin != std::string::npos, "a page with its tracks block");
  check(document.find(open, begin + 1) == std::string::npos, "one tracks block");
  const std::size_t end = document.find("</script>", begin);
  check(end != std::string::npos, "a tracks block that ends");
  const std::size_t from = begin + open.size();
  rapidjson::Document d;
  d.Parse(document.data() + from, end - from);
  check(!d.HasParseError(), "a tracks block that parses whole");
  check(d.IsObject() && d.HasMember("tracks") && d["tracks"].IsArray(), "the page's tracks");
  const std::string_view alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (const auto& track : d["tracks"].GetArray()) {
    check(track.HasMember("data") && track["data"].IsString(), "a page track's data");
    const std::string_view text(track["data"].GetString(), track["data"].GetStringLength());
    check(text.size() % 4 == 0, "a page track's data in whole groups of base64");
    std::vector<unsigned char> bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
      unsigned bits = 0;
      std::size_t digits = 0;
      for (std::size_t k = 0; k < 4; ++k) {
        const std::size_t digit = alphabet.find(text[i + k]);
        if (digit == std::string_view::npos) {
          check(text[i + k] == '=' && i + 4 == text.size() && k >= 2, "base64", text);
          bits <<= 6;
          continue;
        }
        check(digits == k, "base64 padding only at the end", text);
        bits = bits << 6 | static_cast<unsigned>(digit);
        ++digits;
      }
      for (std::size_t k = 0; k + 1 < digits; ++k) {
        bytes.push_back(static_cast<unsigned char>(bits >> (16 - 8 * k)));
      }
    }
    std::size_t at = 0;
    auto varint = [&] {
      std::uint64_t value = 0;
      for (int shift = 0;; shift += 7) {
        check(at < bytes.size() && shift < 64, "a page varint that ends", text);
        const unsigned char byte = bytes[at++];
        value |= std::uint64_t{byte & 0x7fu} << shift;
        if (byte < 0x80) return value;
      }
    };
    auto step = [](std::uint64_t zigzag) {
      return zigzag % 2 == 0 ? static_cast<std::int64_t>(zigzag / 2)
                             : -static_cast<std::int64_t>((zigzag - 1) / 2) - 1;
    };
    std::int64_t latitude = 0;
    std::int64_t longitude = 0;
    bool inSegment = false;
    while (at < bytes.size()) {
      const std::uint64_t first = varint();
      if (first == 0) {
        inSegment = true;
        continue;
      }
      check(inSegment, "a page point inside a segment", text);
      latitude += step(first - 1);
      longitude += step(varint());
      check(latitude >= -90000000 && latitude <= 90000000 && longitude >= -180000000 &&
                longitude <= 180000000,
            "a page point in range", std::to_string(latitude) + " " + std::to_string(longitude));
    }
  }
}

// The readers of each format, by its name: a format without one is a broken promise, so that a
// format added to the table is checked or noticed.
void checkDocument(const std::string& document, std::string_view format) {
  for (char c : document) {
    const auto byte = static_cast<unsigned char>(c);
    check(c == '\n' || (byte >= 0x20 && byte != 0x7f), "no control character", format);
  }
  if (format == "geojson") {
    checkGeoJson(document);
  } else if (format == "html") {
    checkPage(document);
  } else if (format == "gpx" || format == "kml" || format == "svg") {
    checkXml(document, format);
  } else {
    broken("a check of every format:", format);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryFiles files;
  replace(files.input, data, size);
  const std::vector<std::string> inputs = {files.inputPath};
  trkexport::Exporter exporter;
  std::string firstFailure;
  bool first = true;
  for (const trkexport::Format& format : trkexport::formats()) {
    // GDAL writes the formats made by name, binary files of its own that GDAL's readers check
    // (tests/export/gdal_formats.sh); the program's part in them is the stream formats' too.
    if (format.output == trkexport::OutputMode::byPath) continue;
    const std::vector<std::uint64_t> options = trkexport::defaultOptions(format);
    const trkexport::WriterSettings settings{"fuzz", options, {}};
    std::string failure;
    try {
      trkexport::OutputFile out("", {}, format.output);
      std::unique_ptr<trkexport::FormatWriter> writer = format.makeWriter(out, settings);
      exporter.run(inputs, *writer);
      writer.reset();
      out.commit();
    } catch (const trkexport::ExportError& e) {
      failure = e.what();
      check(e.status() == trkexport::ExitStatus::badInput, "only bad input fails", failure);
      check(failure.rfind(files.inputPath, 0) == 0, "the message names the file", failure);
      check(failure.find('\n') == std::string::npos, "the message is one line", failure);
    }
    const std::string document = takeOutput();
    if (failure.empty()) checkDocument(document, format.name);
    if (first) firstFailure = failure;
    check(failure == firstFailure, "every format fails alike", failure + " | " + firstFailure);
    first = false;
  }
  return 0;
}
