// roadtrk-export: PCX5 track files to one document in WGS84, in a format of the table in
// export/formats.cpp.
#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/exit_status.h"
#include "export/export_error.h"
#include "export/exporter.h"
#include "export/formats.h"
#include "export/input_file.h"
#include "export/output_file.h"
#include "export/platform.h"
#include "export/split_run.h"
#include "export/track_selection.h"
#include "recordio/platform.h"
#include "recordio/shown_bytes.h"

#ifndef ROADTRK_VERSION
#error "the build gives ROADTRK_VERSION"
#endif

namespace {

using trkexport::ExitStatus;

constexpr const char* kProgram = "roadtrk-export";

// Where --help's descriptions begin, under the options' names.
constexpr std::size_t kHelpColumn = 23;

// The formats' own options, each name once however many rows declare it.
std::vector<std::string_view> formatOptionNames() {
  std::vector<std::string_view> names;
  for (const trkexport::Format& f : trkexport::formats()) {
    for (const trkexport::FormatOption& o : f.options) {
      if (std::find(names.begin(), names.end(), o.name) == names.end()) names.push_back(o.name);
    }
  }
  return names;
}

// A format's option in --help: its name, then for each format that declares it that format's
// name and what the option does there, the default in place of "{}".
std::string formatOptionHelp(std::string_view name) {
  std::string text = "      --" + std::string(name) + "=N";
  text += text.size() < kHelpColumn ? std::string(kHelpColumn - text.size(), ' ')
                                    : "\n" + std::string(kHelpColumn, ' ');
  bool first = true;
  for (const trkexport::Format& f : trkexport::formats()) {
    for (const trkexport::FormatOption& o : f.options) {
      if (o.name != name) continue;
      if (!first) text += std::string(kHelpColumn, ' ');
      first = false;
      std::string help = std::string(f.name) + ": " + std::string(o.help);
      const std::size_t mark = help.find("{}");
      if (mark != std::string::npos) help.replace(mark, 2, std::to_string(o.byDefault));
      for (std::size_t at = help.find('\n'); at != std::string::npos;
           at = help.find('\n', at + 1)) {
        help.insert(at + 1, kHelpColumn, ' ');
      }
      text += help + '\n';
    }
  }
  return text;
}

// The help, its format lines made from the table of formats.
std::string help() {
  std::string text =
      "Usage: roadtrk-export [-f " + trkexport::formatNames("|") + "] [-o FILE] [--split]";
  for (std::string_view name : formatOptionNames()) text += " [--" + std::string(name) + " N]";
  text +=
      " [--route CODES]\n       [--name TEXT] [--bbox BOX] [--title TEXT] [-q] TRACK.trk...\n"
      "Convert PCX5 track files (as roadtrk writes them) into one document in WGS84.\n"
      "\n";
  const char* lead = "  -f, --format=FORMAT  ";
  for (const trkexport::Format& f : trkexport::formats()) {
    text += lead;
    text += f.name;
    text += ": ";
    text += f.help;
    text += '\n';
    lead = "                       ";
  }
  text +=
      "                       without -f: the format of -o's extension\n"
      "                       (" +
      trkexport::formatExtensions() + "), else " + std::string(trkexport::formats().front().name) +
      "\n"
      "  -o, --output=FILE    write FILE, which appears only when complete (default, and\n"
      "                       with -: standard output; ./- is a file named -)\n"
      "      --split          with -o DIR: a document per track file (a route) in the folder\n"
      "                       DIR, named as the track file in UTF-8 with the format's\n"
      "                       extension; without -f the format is " +
      std::string(trkexport::formats().front().name) +
      "; each appears when complete,\n"
      "                       and a failure keeps those done before\n";
  for (std::string_view name : formatOptionNames()) text += formatOptionHelp(name);
  text +=
      "      --title=TEXT     html: the page's title (default: the first track's name)\n"
      "      --datum-shift=auto|grid|block\n"
      "                       a Tokyo datum file: auto (default) JGD2011 by GSI's grids when\n"
      "                       they are found, else the datum line's three shifts; grid: the\n"
      "                       grids or a failure; block: the three shifts\n"
      "      --route=CODES    only the tracks of these route codes, a list such as\n"
      "                       20,246,300-399 (the five digits a track name starts with)\n"
      "      --name=TEXT      only the tracks whose name, after its code, holds TEXT\n"
      "      --bbox=MINLON,MINLAT,MAXLON,MAXLAT\n"
      "                       only the tracks with a point in the box, in WGS84\n"
      "                       (each choosing whole tracks; all given must hold; a selection\n"
      "                       that keeps no track writes nothing, status 1)\n"
      "  -q, --quiet          no progress line and no summary (without -q: a progress line\n"
      "                       on a terminal, and a summary line at the end); warnings as ever\n"
      "  -h, --help           show this help and exit\n"
      "  -V, --version        show the version and exit\n"
      "\n"
      "A TRACK.trk of - reads standard input.\n"
      "Track names are read as code page 932 (Shift-JIS). A file with a Tokyo datum block goes\n"
      "to JGD2011 by GSI's TKY2JGD and Tohoku grids through PROJ, written as WGS84; another datum\n"
      "block is shifted to WGS84 with its own numbers; a file without one is taken as WGS84.\n"
      "\n"
      "Exit status: 0 success; 1 an input is not usable track text, or the selection keeps no\n"
      "track; 2 wrong command line;\n"
      "3 an input cannot be opened or read; 4 the output cannot be written; 5 the system\n"
      "lacks code page 932, PROJ fails to start, or a datum grid is damaged or not GSI's;\n"
      "6 --datum-shift=grid and no grids.\n"
      "\n"
      "Example: roadtrk-export -o roads." +
      std::string(trkexport::formats().front().extensions.front()) +
      " *.trk\n"
      "\n"
      "See also roadtrk(1), which writes the track files.\n";
  return text;
}

// A usage error in roadtrk's words: what is wrong, then the short usage. What the user gave is
// shown with its control characters escaped.
int usageError(const std::string& what) {
  std::fprintf(stderr,
               "%s: %s\nUsage: %s [-f FORMAT] [-o FILE] TRACK.trk...; %s --help tells more.\n",
               kProgram, roadtrk::withControlsEscaped(what).c_str(), kProgram, kProgram);
  return static_cast<int>(ExitStatus::usage);
}

// The option as the user wrote it: "-x" from inside a cluster, "--name" without its "=value".
std::string optionShown(int letter, std::string_view word) {
  if (word.rfind("--", 0) == 0) return std::string(word.substr(0, word.find('=')));
  return std::string("-") + static_cast<char>(letter);
}

// A format option's value, a whole number above 0, or nothing when the text is none.
std::optional<std::uint64_t> formatOptionValue(const char* text) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || errno != 0 || n == 0) return std::nullopt;
  return n;
}

int run(int argc, char** argv) {
  std::string format;
  std::string output;
  trkexport::DatumShiftMode datumShift = trkexport::DatumShiftMode::automatic;
  bool split = false;
  // The values of every format's options, row by row; an option given sets it in every row that
  // declares it.
  const std::span<const trkexport::Format> formats = trkexport::formats();
  std::vector<std::vector<std::uint64_t>> formatOptions;
  for (const trkexport::Format& f : formats) formatOptions.push_back(trkexport::defaultOptions(f));
  std::vector<std::string> optionNames;  // NUL-ended, for getopt_long
  for (std::string_view name : formatOptionNames()) optionNames.emplace_back(name);
  trkexport::TrackSelection selection;
  bool quiet = false;
  constexpr int kDatumShift = 0x100;  // long options only
  constexpr int kRoute = 0x101, kName = 0x102, kBbox = 0x103, kSplit = 0x104, kTitle = 0x105;
  std::string title;
  constexpr int kFormatOption = 0x200;  // and those after it, in formatOptionNames' order
  // getopt_long reads the table only while it is called.
  std::vector<option> options = {{"format", required_argument, nullptr, 'f'},
                                 {"output", required_argument, nullptr, 'o'},
                                 {"datum-shift", required_argument, nullptr, kDatumShift},
                                 {"route", required_argument, nullptr, kRoute},
                                 {"name", required_argument, nullptr, kName},
                                 {"bbox", required_argument, nullptr, kBbox},
                                 {"quiet", no_argument, nullptr, 'q'},
                                 {"split", no_argument, nullptr, kSplit},
                                 {"title", required_argument, nullptr, kTitle},
                                 {"help", no_argument, nullptr, 'h'},
                                 {"version", no_argument, nullptr, 'V'}};
  for (std::size_t i = 0; i < optionNames.size(); ++i) {
    options.push_back(
        {optionNames[i].c_str(), required_argument, nullptr, kFormatOption + static_cast<int>(i)});
  }
  options.push_back({nullptr, 0, nullptr, 0});
  opterr = 0;  // the messages are the program's own
  for (;;) {
    const int word = optind;
    int c = getopt_long(argc, argv, ":f:o:qhV", options.data(), nullptr);
    if (c == -1) break;
    if (c >= kFormatOption && static_cast<std::size_t>(c - kFormatOption) < optionNames.size()) {
      const std::string& name = optionNames[static_cast<std::size_t>(c - kFormatOption)];
      const std::optional<std::uint64_t> value = formatOptionValue(optarg);
      if (!value) {
        return usageError("option --" + name + " takes a whole number above 0, not '" + optarg +
                          "'");
      }
      for (std::size_t f = 0; f < formats.size(); ++f) {
        for (std::size_t o = 0; o < formats[f].options.size(); ++o) {
          if (formats[f].options[o].name == name) formatOptions[f][o] = *value;
        }
      }
      continue;
    }
    switch (c) {
      case 'f':
        format = optarg;
        break;
      case 'o':
        output = optarg;
        if (output.empty()) return usageError("the output file name is empty");
        break;
      case kDatumShift:
        if (std::strcmp(optarg, "auto") == 0) {
          datumShift = trkexport::DatumShiftMode::automatic;
        } else if (std::strcmp(optarg, "grid") == 0) {
          datumShift = trkexport::DatumShiftMode::grid;
        } else if (std::strcmp(optarg, "block") == 0) {
          datumShift = trkexport::DatumShiftMode::block;
        } else {
          return usageError(std::string("unknown datum shift '") + optarg +
                            "' (auto, grid or block)");
        }
        break;
      // The selection's own file words what is wrong (ExportError, usage).
      case kRoute:
        selection.chooseRoutes(optarg);
        break;
      case kName:
        selection.chooseName(optarg, trkexport::TrackSelection::localeCharset());
        break;
      case kBbox:
        selection.chooseBox(optarg);
        break;
      case 'q':
        quiet = true;
        break;
      case kSplit:
        split = true;
        break;
      case kTitle:
        title = optarg;
        break;
      case 'h': {
        const std::string text = help();
        std::fputs(text.c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : static_cast<int>(ExitStatus::unwritable);
      }
      case 'V':
        std::printf(
            "%s %s\n"
            "Copyright the roadtrk maintainers. License: MIT (the LICENSE file), no warranty.\n"
            "Datum grids: TKY2JGD and the Tohoku grid, credit: Geospatial Information Authority of "
            "Japan (GSI).\n",
            kProgram, ROADTRK_VERSION);
        return std::fflush(stdout) == 0 ? 0 : static_cast<int>(ExitStatus::unwritable);
      case ':':
      default: {
        // getopt_long permutes, so the option's word is the one before optind once it moves on
        // (a long option, the last letter of a cluster); a letter inside a cluster is optopt.
        const std::string_view given = argv[optind > word ? optind - 1 : word];
        const std::string shown = optionShown(optopt, given);
        if (c == ':') return usageError("option " + shown + " needs an argument");
        if (given.rfind("--", 0) == 0 && optopt != 0) {
          return usageError("option " + shown + " takes no argument");
        }
        return usageError("unknown option " + shown);
      }
    }
  }
  if (split && trkexport::isStandardOutput(output)) {
    return usageError("--split writes into a folder: give -o DIR");
  }
  const trkexport::Format* chosen = nullptr;
  if (!format.empty()) {
    chosen = trkexport::formatNamed(format);
    if (chosen == nullptr) {
      return usageError("unknown format '" + format + "' (" + trkexport::formatNames(", ", " or ") +
                        ")");
    }
  } else if (!split && !trkexport::isStandardOutput(output)) {
    // The format follows the output file's name.
    chosen = trkexport::formatOfFile(output);
    if (chosen == nullptr) {
      return usageError("no format known for the name " + output + " (" +
                        trkexport::formatExtensions() + "): give -f FORMAT");
    }
  } else {
    chosen = &trkexport::formats().front();
  }
  std::vector<std::string> inputs(argv + optind, argv + argc);
  if (inputs.empty()) return usageError("no track file given");
  // Read once, standard input cannot be two of the inputs.
  if (std::count(inputs.begin(), inputs.end(), trkexport::kStandardInputName) > 1) {
    return usageError("standard input (-) is given more than once");
  }

  trkexport::RunReport report(!quiet, inputs.size());
  trkexport::Exporter exporter(datumShift, std::move(selection));
  const trkexport::WriterSettings settings{
      std::string(kProgram) + ' ' + ROADTRK_VERSION,
      formatOptions[static_cast<std::size_t>(chosen - formats.data())], title};
  if (split) {
    trkexport::runSplit(exporter, output, inputs, *chosen, settings, report);
    report.finish(0);
    return 0;
  }
  trkexport::OutputFile out(output, inputs, chosen->output, chosen->files);
  std::unique_ptr<trkexport::FormatWriter> writer = chosen->makeWriter(out, settings);
  exporter.run(inputs, *writer, report);
  writer.reset();
  out.commit();
  report.finish(out.size());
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
  if (std::fflush(stdout) != 0 && status == 0) status = static_cast<int>(ExitStatus::unwritable);
#ifndef ROADTRK_LEAK_CHECK_AT_EXIT
  std::_Exit(status);
#endif
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // Before any file is opened: with standard error closed, the temporary file would take its
  // number, and the warnings would be written into the document.
  roadtrk::platform::holdStandardDescriptors();
  trkexport::platform::prepareProcess();
  try {
    return leave(run(argc, argv));
  } catch (const trkexport::NotInThisBuild& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return leave(static_cast<int>(e.status()));
  } catch (const trkexport::ExportError& e) {
    if (e.status() == ExitStatus::usage) return leave(usageError(e.what()));
    std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
    return leave(static_cast<int>(e.status()));
  } catch (const std::bad_alloc&) {
    // Where the size is known the failure says so (ExportError); elsewhere it is a small block.
    std::fprintf(stderr, "%s: not enough memory for the run's buffers (is a memory limit set?)\n",
                 kProgram);
    return leave(static_cast<int>(ExitStatus::system));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kProgram, roadtrk::withControlsEscaped(e.what()).c_str());
    return leave(static_cast<int>(ExitStatus::system));
  }
}
