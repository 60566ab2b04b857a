#include "app/run_driver.h"

#include "conversion/ledger.h"
#include "conversion/node_link_reader.h"
#include "conversion/route_table.h"
#include "recordio/record_layout.h"
#include "recordio/units.h"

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
constexpr Layout FileNameLine = layout(A(40));

}  // namespace

void setDatumOmitFlag() {
  datumOmitFlag = 0;
  for (std::size_t d = 0; d + 1 < nodeLinkFileName.size(); ++d) {
    if (nodeLinkFileName[d] == '2' && nodeLinkFileName[d + 1] == 'K') datumOmitFlag = 1;
  }
}

void runConversion() {
  TraceFrame frame("runConversion");
  writeFields<LedgerPrompt>(kConsoleOutput);
  readFields<FileNameLine>(kConsoleInput, OnEndOfFile::fail, ledgerFileName);
  writeFields<FileNameLine>(kConsoleOutput, ledgerFileName);
  writeFields<NodeLinkPrompt>(kConsoleOutput);
  readFields<FileNameLine>(kConsoleInput, OnEndOfFile::fail, nodeLinkFileName);
  writeFields<FileNameLine>(kConsoleOutput, nodeLinkFileName);
  setDatumOmitFlag();

  readLedger();
  if (readNodeSection() == ReadStatus::done) runLinkLoop();
  closeUnit(kInputUnit);
}

}  // namespace roadtrk
