// roadtrk-export: PCX5 track files to GPX 1.1, GeoJSON, KML or an SVG map, in WGS84.
#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "export/export_error.h"
#include "export/exporter.h"
#include "export/geojson_writer.h"
#include "export/gpx_writer.h"
#include "export/kml_writer.h"
#include "export/output_file.h"
#include "export/svg_writer.h"

#ifndef ROADTRK_VERSION
#error "the build gives ROADTRK_VERSION"
#endif

namespace {

using trkexport::ExitStatus;

constexpr const char* kProgram = "roadtrk-export";

const char kHelp[] =
    "Usage: roadtrk-export [-f gpx|geojson|kml|svg] [-o FILE] TRACK.trk...\n"
    "Convert PCX5 track files (as roadtrk writes them) into one document in WGS84.\n"
    "\n"
    "  -f, --format=FORMAT  gpx (default): GPX 1.1, a trk per track, a trkseg per segment\n"
    "                       geojson: a GeoJSON FeatureCollection, a MultiLineString per track\n"
    "                       kml: KML 2.2, a Placemark per track\n"
    "                       svg: a map picture of all tracks, a colour per route\n"
    "  -o, --output=FILE    write FILE, which appears only when complete (default: standard\n"
    "                       output)\n"
    "      --datum-shift=auto|grid|block\n"
    "                       a Tokyo datum file: auto (default) JGD2011 by GSI's grids when\n"
    "                       they are found, else the datum line's three shifts; grid: the\n"
    "                       grids or a failure; block: the three shifts\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Track names are read as code page 932 (Shift-JIS). A file with a Tokyo datum block goes\n"
    "to JGD2011 by GSI's TKY2JGD and Tohoku grids through PROJ, written as WGS84; another datum\n"
    "block is shifted to WGS84 with its own numbers; a file without one is taken as WGS84.\n"
    "\n"
    "Exit status: 0 success; 1 an input is not usable track text; 2 wrong command line;\n"
    "3 an input cannot be opened or read; 4 the output cannot be written; 5 the system\n"
    "lacks code page 932 or PROJ fails to start; 6 --datum-shift=grid and no grids.\n"
    "\n"
    "Example: roadtrk-export -f gpx -o roads.gpx *.trk\n";

void usageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, what.c_str(),
               kProgram);
}

int run(int argc, char** argv) {
  std::string format = "gpx";
  std::string output;
  trkexport::DatumShiftMode datumShift = trkexport::DatumShiftMode::kAuto;
  constexpr int kDatumShift = 0x100;  // a long option only
  static const option kOptions[] = {{"format", required_argument, nullptr, 'f'},
                                    {"output", required_argument, nullptr, 'o'},
                                    {"datum-shift", required_argument, nullptr, kDatumShift},
                                    {"help", no_argument, nullptr, 'h'},
                                    {"version", no_argument, nullptr, 'V'},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages are the program's own
  for (;;) {
    int c = getopt_long(argc, argv, ":f:o:hV", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'f':
        format = optarg;
        break;
      case 'o':
        output = optarg;
        if (output.empty()) {
          usageError("the output file name is empty");
          return static_cast<int>(ExitStatus::kUsage);
        }
        break;
      case kDatumShift:
        if (std::strcmp(optarg, "auto") == 0) {
          datumShift = trkexport::DatumShiftMode::kAuto;
        } else if (std::strcmp(optarg, "grid") == 0) {
          datumShift = trkexport::DatumShiftMode::kGrid;
        } else if (std::strcmp(optarg, "block") == 0) {
          datumShift = trkexport::DatumShiftMode::kBlock;
        } else {
          usageError(std::string("unknown datum shift '") + optarg + "' (auto, grid or block)");
          return static_cast<int>(ExitStatus::kUsage);
        }
        break;
      case 'h':
        std::fputs(kHelp, stdout);
        return std::fflush(stdout) == 0 ? 0 : static_cast<int>(ExitStatus::kUnwritable);
      case 'V':
        std::printf("%s %s\n", kProgram, ROADTRK_VERSION);
        return std::fflush(stdout) == 0 ? 0 : static_cast<int>(ExitStatus::kUnwritable);
      case ':':
        usageError(std::string("option ") + argv[optind - 1] + " needs a value");
        return static_cast<int>(ExitStatus::kUsage);
      default:
        usageError(std::string("unknown option ") + argv[optind - 1]);
        return static_cast<int>(ExitStatus::kUsage);
    }
  }
  if (format != "gpx" && format != "geojson" && format != "kml" && format != "svg") {
    usageError("unknown format '" + format + "' (gpx, geojson, kml or svg)");
    return static_cast<int>(ExitStatus::kUsage);
  }
  std::vector<std::string> inputs(argv + optind, argv + argc);
  if (inputs.empty()) {
    usageError("no track file given");
    return static_cast<int>(ExitStatus::kUsage);
  }

  trkexport::Exporter exporter(datumShift);
  trkexport::OutputFile out(output);
  const std::string creator = std::string(kProgram) + ' ' + ROADTRK_VERSION;
  std::unique_ptr<trkexport::TrackWriter> writer;
  if (format == "gpx") {
    writer = std::make_unique<trkexport::GpxWriter>(out, creator);
  } else if (format == "geojson") {
    writer = std::make_unique<trkexport::GeoJsonWriter>(out);
  } else if (format == "kml") {
    writer = std::make_unique<trkexport::KmlWriter>(out, creator);
  } else {
    writer = std::make_unique<trkexport::SvgWriter>(out);
  }
  exporter.run(inputs, *writer);
  writer.reset();
  out.commit();
  return 0;
}

#if defined(__SANITIZE_ADDRESS__)
#define ROADTRK_LEAK_CHECK_AT_EXIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ROADTRK_LEAK_CHECK_AT_EXIT 1
#endif
#endif

// Ends the process with status once everything is written. The forty-odd libraries PROJ brings
// along run their destructors in a normal exit, which touches pages of each of them that the run
// never needed: some 0.9 MB of the peak memory. The program has nothing left to do at that point
// (the output file is committed or removed, standard error is unbuffered), so it leaves at once;
// under the sanitizers it exits normally, for their leak check.
[[nodiscard]] int leave(int status) {
  if (std::fflush(stdout) != 0 && status == 0) status = static_cast<int>(ExitStatus::kUnwritable);
#ifndef ROADTRK_LEAK_CHECK_AT_EXIT
  std::_Exit(status);
#endif
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Among the libraries PROJ brings is a TLS library that, once loaded, sets itself up (its
  // configuration, random numbers, ciphers) unless told not to: some 0.7 MB of memory for
  // something this program never does, as it downloads nothing (datum.cpp turns PROJ's network
  // off). Told here, before PROJ is loaded (datum.cpp) and before any thread; a setting of the
  // user's own is kept.
  ::setenv("GNUTLS_NO_IMPLICIT_INIT", "1", 0);
  try {
    return leave(run(argc, argv));
  } catch (const trkexport::ExportError& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return leave(static_cast<int>(e.status()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return leave(static_cast<int>(ExitStatus::kSystem));
  }
}
