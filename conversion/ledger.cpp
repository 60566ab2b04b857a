#include "conversion/ledger.h"

#include "conversion/warnings.h"
#include "recordio/failure.h"
#include "recordio/records.h"

namespace roadtrk {
namespace {

// A ledger record, columns 1-80:
//   1-3 tag | 4-13 route code | 14-16, 17-18 unused | 19-42 name 1 | 43-64 name 2 | 65-80 name 3
constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));

constexpr Layout LedgerOver = layout("ledger over ", I(5));
constexpr Layout UnnamedOver = layout("unnamed over ", I(5));
constexpr Layout TableTooSmall = layout("route table parameter must be increased");
constexpr Layout NoName = layout(I(5), " link has no name");

}  // namespace

void readLedger(RecordIo& io, const GivenName& ledgerName, RouteTable& routes) {
  TraceFrame frame(io, "readLedger");
  openUnit(io, kInputUnit, ledgerName.bytes.data(), ledgerName.size, OpenMode::existingFile);
  CharField<120> unusedText;
  readValues(io, kInputUnit, OnEndOfFile::fail, unusedText);
  // The counts line: seven integers, the sixth is the number of ledger records. A list that ends
  // (a slash) before it leaves it 0.
  std::int32_t unused[5] = {};
  routes.ledgerCount = 0;
  readValues(io, kInputUnit, OnEndOfFile::fail, unused[0], unused[1], unused[2], unused[3],
             unused[4], routes.ledgerCount, unused[0]);
  if (routes.ledgerCount > kLedgerSlots) {
    writeFields<LedgerOver>(io, kConsoleOutput, kLedgerSlots);
    writeFields<TableTooSmall>(io, kConsoleOutput);
    closeUnit(io, kInputUnit);
    stopRun();
  }
  for (std::int32_t i = 1; i <= routes.ledgerCount; ++i) {
    RouteSlot& s = routes[i];
    std::int32_t skipped1 = 0, skipped2 = 0;
    readFields<LedgerRecord>(io, kInputUnit, OnEndOfFile::fail, unusedText, s.routeCode, skipped1,
                             skipped2, s.nameSeg1, s.nameSeg2, s.nameSeg3);
  }
  // Lines after the counts line that hold no route record (a count of 0): most likely the
  // node-link file, given in the ledger's place.
  const bool noRecordInItsLines =
      routes.ledgerCount <= 0 &&
      readValues(io, kInputUnit, OnEndOfFile::branch, unusedText) != ReadStatus::endOfFile;
  closeUnit(io, kInputUnit);
  indexLedgerRoutes(routes);
  if (noRecordInItsLines) {
    warnOfOrder(io, "the ledger ", ledgerName, " holds no route record; is it the node-link file?");
  }
}

std::int32_t lookupRoute(RecordIo& io, RouteTable& routes, std::int32_t code, bool quiet) {
  if (std::int32_t s = findRoute(routes, code); s != 0) return s;
  if (routes.unnamedCount == kUnnamedSlots) {
    writeFields<UnnamedOver>(io, kConsoleOutput, kUnnamedSlots);
    writeFields<TableTooSmall>(io, kConsoleOutput);
    stopRun();
  }
  // The message goes out before the slot is filled, and whether or not the link is active.
  if (!quiet) writeFields<NoName>(io, kConsoleOutput, code);
  return addUnnamedRoute(routes, code);
}

}  // namespace roadtrk
