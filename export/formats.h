// The formats roadtrk-export writes, in one table that the option parser, --help, the rule of -o's
// extension, the fuzz target and the tests of every format all read: a format is its writer and
// its row here, and nothing else names it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "export/format_writer.h"
#include "export/output_file.h"

namespace trkexport {

// An option a format declares in its row, "--NAME=N", a whole number above 0. The command line
// takes it whatever the format chosen (a format that does not declare it does not read it).
struct FormatOption {
  std::string_view name;  // without its "--"
  std::uint64_t byDefault;
  // What --help says of it after the format's name. "{}" stands for the default; each "\n" starts
  // a line of its own under the first.
  std::string_view help;
};

// What a writer may take beside its output.
struct WriterSettings {
  std::string creator;                     // the program and its version
  std::span<const std::uint64_t> options;  // the values of its row's options, in the row's order
  std::string title;                       // --title, the page's; empty for its default
};

struct Format {
  std::string_view name;                       // as -f takes it
  std::array<std::string_view, 2> extensions;  // of -o's file, that choose it; "" for none
  std::string_view help;                       // what --help says of it
  std::span<const FormatOption> options;
  OutputMode output;  // through the OutputFile's stream, or a file the writer makes by its name
  std::unique_ptr<FormatWriter> (*makeWriter)(OutputFile& out, const WriterSettings& settings);
  // By path: the endings of the files the writer makes, the document's own first (output_file.h);
  // none when it makes one file under any name.
  std::span<const std::string_view> files = {};
};

// In the order --help lists them; the first is the default.
std::span<const Format> formats();

// The format -f names, in any case as extensions are, or null.
const Format* formatNamed(std::string_view name);

// The format of an output file's extension (its last name's part after the last dot, in any
// case), or null when it has none or names none.
const Format* formatOfFile(std::string_view fileName);

// The names, parted by `separator`, the last two by `last` when it is given: "a|b|c" or "a, b or
// c".
std::string formatNames(std::string_view separator, std::string_view last = {});

// The extensions, each with its dot, parted by ", ".
std::string formatExtensions();

// The defaults of a format's options, in its row's order: the values a run starts from.
std::vector<std::uint64_t> defaultOptions(const Format& format);

}  // namespace trkexport
