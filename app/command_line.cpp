#include "app/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace roadtrk {

const char kUsage[] = "Usage: roadtrk [-u] [-o DIR] [LEDGER NODELINK]; roadtrk --help tells more.";

const char kHelp[] =
    "Usage: roadtrk [OPTIONS] [LEDGER NODELINK]\n"
    "Convert a road network (a link ledger and a node-link file, fixed-column Shift-JIS text)\n"
    "into PCX5 track files, one per route, named by route code and name.\n"
    "\n"
    "With no names, roadtrk asks for them on the console (prompts in Japanese; on a terminal\n"
    "with line editing, history and Tab completion of file names). With both names it asks\n"
    "nothing and echoes nothing; everything else is the same.\n"
    "\n"
    "The console, diagnostics and file names are UTF-8 when the locale's character set is\n"
    "(LC_ALL, LC_CTYPE, LANG), else Shift-JIS (code page 932), as under LC_ALL=C. Track file\n"
    "contents are Shift-JIS either way.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the track files into DIR (it must exist), not the current\n"
    "                        directory; input names still resolve from the current directory\n"
    "  -u, --utf8            UTF-8 console and file names whatever the locale\n"
    "      --shift-jis       Shift-JIS console and file names whatever the locale\n"
    "                        (of -u and --shift-jis, the last one given wins)\n"
    "  -q, --quiet           no console records: a progress line on a terminal, and a summary\n"
    "                        on standard error at the end; warnings and diagnostics as ever\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "  --                    end of options\n"
    "\n"
    "Exit status:\n"
    "  0  converted (also when the node-link file ends early: a warning says so)\n"
    "  1  stopped: a table too small (console message), or control-BREAK\n"
    "  2  console window closed            3  usage error (nothing touched)\n"
    "  9-64  a file could not be read or written: the diagnostic names it (see roadtrk(1))\n"
    "  130  control-C                      143  termination request (SIGTERM)\n"
    "\n"
    "Example:\n"
    "  roadtrk -o tracks ledger.txt roads.txt\n"
    "\n"
    "See also roadtrk-export(1), which turns the track files into GPX, GeoJSON, KML, an SVG\n"
    "map or an HTML page.\n";

namespace {

// Long options without a short form.
constexpr int kShiftJisOption = 0x100;

// The option as the user wrote it, for a message: "-x" from inside a cluster ("-ux"), "--name"
// without its "=value".
std::string optionShown(int letter, std::string_view given) {
  if (given.rfind("--", 0) == 0) return std::string(given.substr(0, given.find('=')));
  return std::string("-") + static_cast<char>(letter);
}

}  // namespace

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"utf8", no_argument, nullptr, 'u'},
      {"shift-jis", no_argument, nullptr, kShiftJisOption},
      {"quiet", no_argument, nullptr, 'q'},
      {"output-dir", required_argument, nullptr, 'o'},
      {nullptr, 0, nullptr, 0},
  };
  const auto usageError = [&cl](std::string message) {
    cl.action = CommandLine::Action::usageError;
    cl.error = std::move(message);
    return cl;
  };
  opterr = 0;  // the messages are ours, in one form
  optind = 1;
  int c;
  // "+": options end at the first name, as POSIX has it, so that a name may start with "-"
  // after "--" or after the first name. ":": a missing argument is told from an unknown option.
  // Options end at the first name, so the word getopt works on is the one at optind before the
  // call, whether it takes the word whole or one letter of a cluster ("-uo").
  int word = optind;
  while ((c = getopt_long(argc, argv, "+:hVquo:", kLong, nullptr)) != -1) {
    switch (c) {
      case 'h':
        cl.action = CommandLine::Action::help;
        break;
      case 'V':
        if (cl.action != CommandLine::Action::help) cl.action = CommandLine::Action::version;
        break;
      case 'u':
        cl.code = ConsoleCode::utf8;
        break;
      case kShiftJisOption:
        cl.code = ConsoleCode::shiftJis;
        break;
      case 'q':
        cl.quiet = true;
        break;
      case 'o':
        if (*optarg == '\0') return usageError("the output folder name is empty");
        cl.outputFolder = optarg;
        break;
      case ':': {
        // getopt names the short option in optopt: inside a cluster the word is not the option.
        // Some getopt_long (MinGW's) give ':' too for "--quiet=x", a value for an option that
        // takes none.
        const std::string_view given = argv[word];
        const bool valueForNone =
            given.rfind("--", 0) == 0 && given.find('=') != std::string_view::npos &&
            std::any_of(std::begin(kLong), std::end(kLong), [](const option& o) {
              return o.val == optopt && o.has_arg == no_argument;
            });
        return usageError("option " + optionShown(optopt, given) +
                          (valueForNone ? " takes no argument" : " needs an argument"));
      }
      default: {
        std::string_view given = argv[word];
        if (given.rfind("--", 0) == 0) {
          if (optopt != 0)
            return usageError("option " + optionShown(optopt, given) + " takes no argument");
          return usageError("unknown option " + optionShown(0, given));
        }
        return usageError("unknown option " + optionShown(optopt, given));
      }
    }
    word = optind;
  }
  if (cl.action != CommandLine::Action::convert) return cl;
  const int names = argc - optind;
  if (names == 1) return usageError("give both file names, the ledger's and the node-link file's");
  if (names > 2) {
    return usageError("too many names: " + std::to_string(names) + " (two at most)");
  }
  if (names == 2) {
    cl.ledger = argv[optind];
    cl.nodeLink = argv[optind + 1];
    if (*cl.ledger == '\0' || *cl.nodeLink == '\0') return usageError("a file name is empty");
  }
  return cl;
}

}  // namespace roadtrk
