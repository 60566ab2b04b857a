#include "conversion/ledger.h"

#include <cstring>

#include "conversion/route_table.h"
#include "recordio/record_layout.h"
#include "recordio/units.h"

namespace roadtrk {
namespace {

// A ledger record, columns 1-80:
//   1-3 tag | 4-13 route code | 14-16, 17-18 unused | 19-42 name 1 | 43-64 name 2 | 65-80 name 3
constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));

constexpr Layout LedgerOver = layout("ledger over ", I(5));
constexpr Layout UnnamedOver = layout("unnamed over ", I(5));
constexpr Layout TableTooSmall = layout("route table parameter must be increased");
constexpr Layout NoName = layout(I(5), " link has no name");

// "無名" in Shift-JIS: the name of a route the ledger does not list.
constexpr char kUnnamed[] = "\x96\xB3\x96\xBC";

// An index from route code to slot, so that a link costs one probe rather than a scan of up to
// 3600 slots. It answers what the scan in slot order would: a code gets the first slot that holds
// it (the ledger area comes before the unnamed area, and an unnamed route is only ever made for a
// code that neither area holds). Open addressing, at most half full.
constexpr std::uint32_t kIndexSize = 8192;
static_assert(kIndexSize >= 2 * kRouteSlots);
struct CodeIndex {
  std::int32_t code[kIndexSize];
  std::int32_t slot[kIndexSize];  // 0: free
};
CodeIndex codeIndex;

std::uint32_t firstProbe(std::int32_t code) {
  return (static_cast<std::uint32_t>(code) * 2654435761u) >> 19;  // the top 13 bits
}

// The entry of this code, or the free entry where it would go.
std::uint32_t findEntry(std::int32_t code) {
  std::uint32_t i = firstProbe(code);
  while (codeIndex.slot[i] != 0 && codeIndex.code[i] != code) i = (i + 1) % kIndexSize;
  return i;
}

void indexSlot(std::int32_t slot) {
  std::int32_t code = routeTable.slot[static_cast<std::size_t>(slot)].routeCode;
  std::uint32_t i = findEntry(code);
  if (codeIndex.slot[i] != 0) return;  // an earlier slot holds this code and keeps it
  codeIndex.code[i] = code;
  codeIndex.slot[i] = slot;
}

}  // namespace

void readLedger() {
  TraceFrame frame("readLedger");
  openUnit(kInputUnit, ledgerFileName, OpenMode::existingFile);
  readValues(kInputUnit, OnEndOfFile::fail, scratchLine);
  // The counts line: seven integers, the sixth is the number of ledger records. A list that ends
  // (a slash) before it leaves it 0.
  std::int32_t unused[5] = {};
  ledgerCount = 0;
  readValues(kInputUnit, OnEndOfFile::fail, unused[0], unused[1], unused[2], unused[3], unused[4],
             ledgerCount, unused[0]);
  if (ledgerCount > kLedgerSlots) {
    writeFields<LedgerOver>(kConsoleOutput, kLedgerSlots);
    writeFields<TableTooSmall>(kConsoleOutput);
    closeUnit(kInputUnit);
    stopRun();
  }
  for (std::int32_t i = 1; i <= ledgerCount; ++i) {
    RouteSlot& s = routeTable.slot[static_cast<std::size_t>(i)];
    std::int32_t skipped1 = 0, skipped2 = 0;
    readFields<LedgerRecord>(kInputUnit, OnEndOfFile::fail, scratchLine, s.routeCode, skipped1,
                             skipped2, s.nameSeg1, s.nameSeg2, s.nameSeg3);
  }
  closeUnit(kInputUnit);
  std::memset(&codeIndex, 0, sizeof codeIndex);
  for (std::int32_t i = 1; i <= ledgerCount; ++i) indexSlot(i);
}

std::int32_t lookupRoute(std::int32_t code) {
  if (std::int32_t s = codeIndex.slot[findEntry(code)]; s != 0) return s;
  if (unnamedCount == kUnnamedSlots) {
    writeFields<UnnamedOver>(kConsoleOutput, kUnnamedSlots);
    writeFields<TableTooSmall>(kConsoleOutput);
    stopRun();
  }
  // The message goes out before the slot is filled, and whether or not the link is active.
  writeFields<NoName>(kConsoleOutput, code);
  ++unnamedCount;
  std::int32_t s = kLedgerSlots + unnamedCount;
  RouteSlot& slot = routeTable.slot[static_cast<std::size_t>(s)];
  slot.routeCode = code;
  slot.nameSeg1.fill(' ');
  std::memcpy(slot.nameSeg1.data(), kUnnamed, sizeof kUnnamed - 1);
  slot.nameSeg2.fill(' ');
  slot.nameSeg3.fill(' ');
  indexSlot(s);
  return s;
}

}  // namespace roadtrk
