#include "app/run_driver.h"

#include <cstring>
#include <string>
#include <string_view>

#include "app/line_editor.h"
#include "conversion/ledger.h"
#include "conversion/node_link_reader.h"
#include "conversion/run_report.h"
#include "recordio/failure.h"
#include "recordio/records.h"
#include "recordio/utf8_edges.h"

namespace roadtrk {
namespace {

// The prompts, in Shift-JIS, left open so that what the user types follows on the same line.
// "リンク台帳ファイル名 >> "
constexpr char kLedgerPromptText[] =
    "\x83\x8A\x83\x93\x83\x4E\x91\xE4\x92\xA0\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC >> ";
constexpr Layout LedgerPrompt = layout(kLedgerPromptText, Dollar);
// "ノード・リンクファイル名 >> "
constexpr char kNodeLinkPromptText[] =
    "\x83\x6D\x81\x5B\x83\x68\x81\x45\x83\x8A\x83\x93\x83\x4E\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x96\xBC >> ";
constexpr Layout NodeLinkPrompt = layout(kNodeLinkPromptText, Dollar);
// A typed name is read into, and echoed as, a field of 40 bytes.
constexpr std::size_t kTypedNameBytes = 40;
constexpr Layout FileNameLine = layout(A(kTypedNameBytes));

// In UTF-8 mode a typed line is read whole (as far as a record's kept columns go) and its code
// page 932 form then cut to the 40 bytes, so that the name is the one the default run reads.
constexpr Layout TypedUtf8Line = layout(A(kMaxInputSpan));

void takeTypedUtf8(RecordIo& io, GivenName& name) {
  CharField<kMaxInputSpan> line;
  readFields<TypedUtf8Line>(io, kConsoleInput, OnEndOfFile::fail, line);
  std::string_view typed(line.data(), line.size());
  while (!typed.empty() && typed.back() == ' ') typed.remove_suffix(1);
  char converted[4 * kMaxInputSpan];
  BadText bad;
  std::size_t n = io.edges.utf8ToCp932(typed, converted, sizeof converted, bad);
  if (bad == BadText::invalidSource) failRun(Failure::inputConversion, kConsoleInput, "CONIN$");
  if (n == kNotConverted) failRun(Failure::fileNameError, kInputUnit, typed);
  if (n > kTypedNameBytes) n = kTypedNameBytes;
  std::memcpy(name.bytes.data(), converted, n);
  std::memset(name.bytes.data() + n, ' ', kTypedNameBytes - n);
}

// The prompt, the name as typed, and its echo. With the editor on, the prompt is the editor's to
// show where it can (a UTF-8 prompt in a UTF-8 locale), so that it redraws it with the line.
template <const Layout& Prompt, const char* PromptText>
void askFileName(RecordIo& io, GivenName& name, LineEditor& editor) {
  MutableChars typed{name.bytes.data(), kTypedNameBytes};
  std::string_view prompt(PromptText);
  char shown[4 * sizeof kNodeLinkPromptText];
  if (io.edges.on()) {
    prompt = std::string_view(shown, io.edges.showAsUtf8(prompt, shown, sizeof shown));
  }
  if (!editor.setPrompt(prompt)) writeFields<Prompt>(io, kConsoleOutput);
  if (io.edges.on()) {
    takeTypedUtf8(io, name);
  } else {
    readFields<FileNameLine>(io, kConsoleInput, OnEndOfFile::fail, typed);
  }
  writeFields<FileNameLine>(io, kConsoleOutput, Chars{typed.data, typed.size});
  name.size = kTypedNameBytes;
}

}  // namespace

void takeGivenName(RecordIo& io, GivenName& name, std::string_view given, std::int32_t unit) {
  if (!io.edges.on()) {
    name.size = given.size() < name.bytes.size() ? given.size() : name.bytes.size();
    std::memcpy(name.bytes.data(), given.data(), name.size);
    return;
  }
  BadText bad;
  std::size_t n = io.edges.utf8ToCp932(given, name.bytes.data(), name.bytes.size(), bad);
  if (n == kNotConverted) {
    std::string shown(4 * kMaxGivenName, '\0');
    shown.resize(io.edges.showUtf8(given.substr(0, kMaxGivenName), shown.data(), shown.size()));
    failRun(Failure::fileNameError, unit, shown);
  }
  name.size = n;
}

void runConversion(RunState& run, NamesFrom names, bool quiet) {
  TraceFrame frame(run.io, "runConversion");
  if (names == NamesFrom::console) {
    LineEditor editor(run.io.consoleLines);
    askFileName<LedgerPrompt, kLedgerPromptText>(run.io, run.ledgerName, editor);
    askFileName<NodeLinkPrompt, kNodeLinkPromptText>(run.io, run.nodeLinkName, editor);
  }
  startReport(run, quiet);
  readLedger(run.io, run.ledgerName, run.routes);
  readNodeLinkFile(run);
  finishReport(run);
}

}  // namespace roadtrk
