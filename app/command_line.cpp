#include "app/command_line.h"

#include <getopt.h>

#include <string_view>

namespace roadtrk {

const char kUsage[] = "Usage: roadtrk [-u] [-o DIR] [LEDGER NODELINK]; roadtrk --help tells more.";

const char kHelp[] =
    "Usage: roadtrk [OPTIONS] [LEDGER NODELINK]\n"
    "Convert a road network (a link ledger and a node-link file, fixed-column Shift-JIS text)\n"
    "into PCX5 track files, one per route, named by route code and name.\n"
    "\n"
    "With no names, roadtrk asks for them on the console (prompts in Japanese). With both names\n"
    "it asks nothing and echoes nothing; everything else is the same.\n"
    "\n"
    "Options:\n"
    "  -o, --output-dir DIR  write the track files into DIR (it must exist), not the current\n"
    "                        directory; input names still resolve from the current directory\n"
    "  -u, --utf8            UTF-8 at the edges: typed and given names are read as UTF-8, the\n"
    "                        console and diagnostics are written in UTF-8, track files get UTF-8\n"
    "                        names; their contents stay Shift-JIS (code page 932)\n"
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
    "  roadtrk --utf8 -o tracks ledger.txt roads.txt\n";

CommandLine parseCommandLine(int argc, char** argv) {
  CommandLine cl;
  static const option kLong[] = {
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},
      {"utf8", no_argument, nullptr, 'u'},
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
  // after "--" or after the first name.
  while ((c = getopt_long(argc, argv, "+hVuo:", kLong, nullptr)) != -1) {
    switch (c) {
      case 'h':
        cl.action = CommandLine::Action::help;
        break;
      case 'V':
        if (cl.action != CommandLine::Action::help) cl.action = CommandLine::Action::version;
        break;
      case 'u':
        cl.utf8 = true;
        break;
      case 'o':
        if (*optarg == '\0') return usageError("the output folder name is empty");
        cl.outputFolder = optarg;
        break;
      case ':':
      case '?':
      default: {
        std::string_view given = argv[optind - 1];
        if (optopt != 0 && given.size() == 2) {
          return usageError(c == ':' || optopt == 'o'
                                ? std::string("option -") + static_cast<char>(optopt) +
                                      " needs an argument"
                                : std::string("unknown option -") + static_cast<char>(optopt));
        }
        if (given.rfind("--output-dir", 0) == 0) {
          return usageError("option --output-dir needs an argument");
        }
        return usageError("unknown option " + std::string(given));
      }
    }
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
