// lookupRoute answers through an index, but must answer what a scan of the table in slot order
// would: the first ledger slot holding the code, then the unnamed routes in order of appearance,
// and for a code found nowhere a new unnamed route with its console line. The runs' files and
// console are in memory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "conversion/ledger.h"
#include "conversion/route_table.h"
#include "support/road_network.h"
#include "tests/conversion/memory_files.h"

namespace roadtrk {
namespace {

class RouteLookup : public testing::Test {
 protected:
  void SetUp() override { io.files = &files; }
  void TearDown() override { EXPECT_EQ(files.openCount(), 0u); }

  // Reads a ledger of these codes, in this order.
  void readLedgerOf(const std::vector<std::int32_t>& codes) {
    roads::Lines records;
    for (std::int32_t c : codes) records.push_back(roads::ledgerRecord(c, "NAME"));
    files.add(kLedger, roads::ledgerFile(records));
    std::memcpy(ledgerName_->bytes.data(), kLedger.data(), kLedger.size());
    ledgerName_->size = kLedger.size();
    readLedger(io, *ledgerName_, routes);
  }

  // The slot a scan in slot order gives, or 0 when the code is in neither area.
  std::int32_t scannedSlot(std::int32_t code) const {
    for (std::int32_t s = 1; s <= routes.ledgerCount; ++s) {
      if (routes[s].routeCode == code) return s;
    }
    for (std::int32_t s = kLedgerSlots + 1; s <= kLedgerSlots + routes.unnamedCount; ++s) {
      if (routes[s].routeCode == code) return s;
    }
    return 0;
  }

  std::int32_t lookup(std::int32_t code) { return lookupRoute(io, routes, code); }

  static constexpr std::string_view kLedger = "ledger.txt";
  testing_files::MemoryFiles files;
  std::unique_ptr<RecordIo> ioOwned_ = std::make_unique<RecordIo>();
  RecordIo& io = *ioOwned_;
  // A fresh table, as a run starts with: zero bytes.
  std::unique_ptr<RouteTable> routesOwned_ = std::make_unique<RouteTable>();
  RouteTable& routes = *routesOwned_;
  std::unique_ptr<GivenName> ledgerName_ = std::make_unique<GivenName>();
};

TEST_F(RouteLookup, AgreesWithAScanOfAFullLedger) {
  // A full ledger area, with many repeated codes and codes that differ only in high bits.
  std::mt19937 random(7);
  std::vector<std::int32_t> codes;
  for (std::int32_t i = 0; i < kLedgerSlots; ++i) {
    switch (i % 4) {
      case 0:
        codes.push_back(static_cast<std::int32_t>(random() % 500));  // repeats
        break;
      case 1:
        codes.push_back(static_cast<std::int32_t>((random() % 64) << 24));  // same low bits
        break;
      default:  // anything that fits the ten columns, negative included
        codes.push_back(static_cast<std::int32_t>(random() % 2000000000) - 999999999);
    }
  }
  codes[10] = 2147483647;
  codes[11] = -999999999;
  readLedgerOf(codes);
  ASSERT_EQ(routes.ledgerCount, kLedgerSlots);
  for (std::int32_t code : codes) ASSERT_EQ(lookup(code), scannedSlot(code)) << code;
  EXPECT_EQ(routes.unnamedCount, 0);  // every code was listed
}

TEST_F(RouteLookup, UnlistedCodesBecomeUnnamedRoutesOnce) {
  readLedgerOf({123, 456, 123});
  EXPECT_EQ(lookup(123), 1);               // the first of two equal codes
  EXPECT_EQ(lookup(0), kLedgerSlots + 1);  // 0 is a code like any other
  EXPECT_EQ(lookup(789), kLedgerSlots + 2);
  EXPECT_EQ(lookup(0), kLedgerSlots + 1);
  EXPECT_EQ(lookup(789), kLedgerSlots + 2);
  EXPECT_EQ(lookup(456), 2);
  EXPECT_EQ(files.consoleOutput, "    0 link has no name\r\n  789 link has no name\r\n");
  EXPECT_EQ(routes.unnamedCount, 2);
  const RouteSlot& unnamed = routes[kLedgerSlots + 2];
  EXPECT_EQ(std::string(unnamed.nameSeg1.data(), 24), "\x96\xB3\x96\xBC" + std::string(20, ' '));
}

TEST_F(RouteLookup, AnEmptyLedgerLeavesEveryCodeUnlisted) {
  readLedgerOf({});
  std::vector<std::int32_t> slots, expected;
  for (std::int32_t k = 0; k < kUnnamedSlots; ++k) slots.push_back(lookup(k * 1000));
  for (std::int32_t k = kUnnamedSlots - 1; k >= 0; --k) slots.push_back(lookup(k * 1000));
  for (std::int32_t k = 0; k < kUnnamedSlots; ++k) expected.push_back(kLedgerSlots + 1 + k);
  for (std::int32_t k = kUnnamedSlots - 1; k >= 0; --k) expected.push_back(kLedgerSlots + 1 + k);
  EXPECT_EQ(slots, expected);
}

}  // namespace
}  // namespace roadtrk
