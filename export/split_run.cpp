/*
 * Turns a list of input tracks into one output document each, inside an existing folder. All the
 * paths are worked out and checked first, so that a bad folder, a nameless input or a clash of
 * names stops the run before an output is opened. The paths keep the order of the inputs, and both
 * the clash message and the writing loop rely on that shared index. The loop then gives each input
 * an output and a writer of its own, while the exporter and the report are carried through the
 * whole run.
 */
#include "export/split_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "export/export_error.h"
#include "export/input_file.h"
#include "export/output_file.h"
#include "export/platform.h"
#include "export/uninterrupted.h"
#include "recordio/code_page.h"
#include "recordio/platform_calls.h"

namespace trkexport {

namespace sys = roadtrk::platform::sys;

namespace {

void checkFolder(const std::string& folder) {
  struct stat st {};
  if (uninterrupted([&] { return sys::stat(folder.c_str(), &st); }) != 0) {
    throw ExportError(ExitStatus::usage, "the output folder " + folder + " cannot be used: " +
                                             std::strerror(errno) + " (--split writes into one)");
  }
  if (!S_ISDIR(st.st_mode)) {
    throw ExportError(ExitStatus::usage,
                      "the output " + folder + " is no folder (--split writes into one)");
  }
}

// The input's file name without the ".trk" roadtrk ends it with.
std::string_view routeName(std::string_view input) {
  const std::size_t slash = platform::lastSeparator(input);
  std::string_view name = slash == std::string_view::npos ? input : input.substr(slash + 1);
  constexpr std::string_view kTrack = ".trk";
  // The length must be greater, not equal, so a file called just ".trk" keeps its name instead of
  // ending up with an empty one; "day1.TRK" becomes "day1". Only the input's side is lowered, as
  // kTrack is lower case already.
  if (name.size() > kTrack.size() &&
      std::equal(kTrack.begin(), kTrack.end(), name.end() - kTrack.size(),
                 [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); })) {
    name.remove_suffix(kTrack.size());
  }
  // A view into the caller's string, valid only as long as that string is.
  return name;
}

}  // namespace

std::vector<std::string> splitDocumentPaths(const std::string& folder,
                                            const std::vector<std::string>& inputs,
                                            const Format& format) {
  checkFolder(folder);
  // Any UTF-8 text that is no code page 932 is; the other way round, much of it is ("ああ" in
  // UTF-8 is three code page 932 characters): a name in UTF-8 is taken so first.
  auto opened = [](auto open) {
    try {
      return open();
    } catch (const std::runtime_error& e) {
      throw ExportError(ExitStatus::system, e.what());
    }
  };
  // Converting UTF-8 to itself changes nothing in a valid name; it serves as the test of whether
  // the name is UTF-8.
  roadtrk::CodePageConverter utf8 =
      opened([] { return roadtrk::CodePageConverter("UTF-8", "UTF-8"); });
  roadtrk::CodePageConverter cp932 = opened(roadtrk::CodePageConverter::cp932ToUtf8);
  // "out" gets a separator and "out/" stays as it is. Without any separator npos + 1 wraps to 0,
  // which equals the size only of an empty folder name, and checkFolder has refused that.
  const std::string lead =
      platform::lastSeparator(folder) + 1 == folder.size() ? folder : folder + platform::kSeparator;
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (inputs[i] == kStandardInputName) {
      throw ExportError(ExitStatus::usage,
                        "standard input (-) has no file name to name its document by (--split)");
    }
    const std::string_view route = routeName(inputs[i]);
    std::string name;
    if (!utf8.convert(route, name) && !cp932.convert(route, name)) name = route;
    const std::string path = lead + name + '.' + std::string(format.extensions.front());
    const auto same = std::find(paths.begin(), paths.end(), path);
    if (same != paths.end()) {
      // Each earlier input added exactly one path, so the position of the match is also the index
      // of the input that made it: "a/R1.trk" and "b/R1.TRK" clash here.
      throw ExportError(ExitStatus::usage, inputs[static_cast<std::size_t>(same - paths.begin())] +
                                               " and " + inputs[i] + " would both be " + path +
                                               ": give each route once");
    }
    OutputFile::refuseTrackFile(path, inputs);
    paths.push_back(path);
  }
  return paths;
}

void runSplit(Exporter& exporter, const std::string& folder, const std::vector<std::string>& inputs,
              const Format& format, const WriterSettings& settings, RunReport& report) {
  const std::vector<std::string> paths = splitDocumentPaths(folder, inputs, format);
  // A selection chooses among all the inputs' tracks: a file none of whose tracks it keeps makes
  // no document, and only when no file keeps one is the run a failure.
  exporter.allowRunsThatKeepNothing();
  std::size_t documents = 0;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    OutputFile out(paths[i], inputs, format.output, format.files);
    std::unique_ptr<FormatWriter> writer = format.makeWriter(out, settings);
    exporter.run({inputs[i]}, *writer, report);
    // The writer was made on `out`, so it is destroyed before `out` is committed or dropped.
    writer.reset();
    if (exporter.selects() && exporter.tracksKept() == 0) {
      report.endDocument(0);
      continue;  // out removes its file
    }
    out.commit(i + 1 == inputs.size() ? OutputFile::Commit::endsRun
                                      : OutputFile::Commit::moreToCome);
    report.endDocument(out.size());
    ++documents;
  }
  if (exporter.selects() && documents == 0) throw Exporter::nothingKept();
}

}  // namespace trkexport
