#include "app/run_driver.h"

#include "conversion/ledger.h"
#include "conversion/node_link_reader.h"
#include "recordio/failure.h"
#include "recordio/records.h"

namespace roadtrk {
namespace {

// The prompts, in Shift-JIS, left open so that what the user types follows on the same line.
// "リンク台帳ファイル名 >> "
constexpr Layout LedgerPrompt = layout(
    "\x83\x8A\x83\x93\x83\x4E\x91\xE4\x92\xA0\x83\x74\x83\x40\x83\x43\x83\x8B\x96\xBC >> ", Dollar);
// "ノード・リンクファイル名 >> "
constexpr Layout NodeLinkPrompt = layout(
    "\x83\x6D\x81\x5B\x83\x68\x81\x45\x83\x8A\x83\x93\x83\x4E\x83\x74\x83\x40\x83\x43\x83\x8B"
    "\x96\xBC >> ",
    Dollar);
// A typed name is read into, and echoed as, a field of 40 bytes.
constexpr std::size_t kTypedNameBytes = 40;
constexpr Layout FileNameLine = layout(A(kTypedNameBytes));

// The prompt, the name as typed, and its echo.
template <const Layout& Prompt>
void askFileName(GivenName& name) {
  MutableChars typed{name.bytes.data(), kTypedNameBytes};
  writeFields<Prompt>(kConsoleOutput);
  readFields<FileNameLine>(kConsoleInput, OnEndOfFile::fail, typed);
  writeFields<FileNameLine>(kConsoleOutput, Chars{typed.data, typed.size});
  name.size = kTypedNameBytes;
}

}  // namespace

void runConversion(RunState& run, NamesFrom names) {
  TraceFrame frame("runConversion");
  if (names == NamesFrom::console) {
    askFileName<LedgerPrompt>(run.ledgerName);
    askFileName<NodeLinkPrompt>(run.nodeLinkName);
  }
  readLedger(run.ledgerName, run.routes);
  readNodeLinkFile(run);
}

}  // namespace roadtrk
