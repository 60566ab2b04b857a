#include "conversion/route_table.h"

#include <cstring>

namespace roadtrk {
namespace {

// "無名" in Shift-JIS: the name of a route the ledger does not list.
constexpr char kUnnamed[] = "\x96\xB3\x96\xBC";

std::uint32_t firstProbe(std::int32_t code) {
  return (static_cast<std::uint32_t>(code) * 2654435761u) >> 19;  // the top 13 bits
}

// The entry of this code, or the free entry where it would go.
std::uint32_t findEntry(const CodeIndex& index, std::int32_t code) {
  std::uint32_t i = firstProbe(code);
  while (index.slot[i] != 0 && index.code[i] != code) i = (i + 1) % kCodeIndexSize;
  return i;
}

void indexSlot(RouteTable& routes, std::int32_t slot) {
  std::int32_t code = routes[slot].routeCode;
  std::uint32_t i = findEntry(routes.index, code);
  if (routes.index.slot[i] != 0) return;  // an earlier slot holds this code and keeps it
  routes.index.code[i] = code;
  routes.index.slot[i] = slot;
}

}  // namespace

void indexLedgerRoutes(RouteTable& routes) {
  for (std::int32_t s = 1; s <= routes.ledgerCount; ++s) indexSlot(routes, s);
}

std::int32_t findRoute(const RouteTable& routes, std::int32_t code) {
  return routes.index.slot[findEntry(routes.index, code)];
}

std::int32_t addUnnamedRoute(RouteTable& routes, std::int32_t code) {
  ++routes.unnamedCount;
  std::int32_t s = kLedgerSlots + routes.unnamedCount;
  RouteSlot& slot = routes[s];
  slot.routeCode = code;
  slot.nameSeg1.fill(' ');
  std::memcpy(slot.nameSeg1.data(), kUnnamed, sizeof kUnnamed - 1);
  slot.nameSeg2.fill(' ');
  slot.nameSeg3.fill(' ');
  indexSlot(routes, s);
  return s;
}

}  // namespace roadtrk
