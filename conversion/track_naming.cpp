#include "conversion/track_naming.h"

#include <cstring>

#include "conversion/route_table.h"
#include "conversion/track_writer.h"
#include "recordio/record_layout.h"
#include "recordio/units.h"

namespace roadtrk {

std::int32_t openedRouteCount;

namespace {

// The new-route announcement, one line of 62 columns:
//   1-4 routes created before | 6-9 slot | 11-15 route code | 17-40 name 1 | 41-62 name 2
constexpr Layout AnnounceRoute = layout(I(4), X(1), I(4), X(1), I(5), X(1), A(24), A(22));

constexpr Layout RouteCodeDigits = layout(I(5, 5));

// Appends a name segment's bytes before its first ASCII blank. Shift-JIS bytes are never 0x20,
// so a double-byte character (a full-width space included) is copied whole.
void appendSegment(RouteSlot& s, const char* segment, std::size_t size) {
  for (std::size_t i = 0; i < size && segment[i] != ' '; ++i) {
    std::size_t at = static_cast<std::size_t>(s.titleLength);
    s.trackTitle[at] = segment[i];
    s.trackFileName[at] = segment[i];
    ++s.titleLength;
  }
}

}  // namespace

void composeTrackNames(std::int32_t slot) {
  RouteSlot& s = routeTable.slot[static_cast<std::size_t>(slot)];
  writeInternal<RouteCodeDigits>(s.trackTitle.data(), 5, s.routeCode);
  writeInternal<RouteCodeDigits>(s.trackFileName.data(), 5, s.routeCode);
  s.titleLength = 5;
  appendSegment(s, s.nameSeg1.data(), s.nameSeg1.size());
  appendSegment(s, s.nameSeg2.data(), s.nameSeg2.size());
  appendSegment(s, s.nameSeg3.data(), s.nameSeg3.size());
  std::size_t end = static_cast<std::size_t>(s.titleLength);
  std::memcpy(s.trackFileName.data() + end, ".trk", 4);
  std::memset(s.trackFileName.data() + end + 4, ' ', s.trackFileName.size() - end - 4);
}

void openTrackSegment(std::int32_t slot) {
  RouteSlot& s = routeTable.slot[static_cast<std::size_t>(slot)];
  if (s.trackOpened == 0) {
    writeFields<AnnounceRoute>(kConsoleOutput, openedRouteCount, slot, s.routeCode, s.nameSeg1,
                               s.nameSeg2);
    ++openedRouteCount;
    composeTrackNames(slot);
    // The name comes from ledger bytes: it must stay a plain name in the current directory.
    openUnit(kTrackUnit, s.trackFileName, OpenMode::createNew, NameRule::plainFileName);
    s.trackOpened = 1;
    s.segmentCount = 1;
    writeFileHeader();
    writeSegmentHeader(slot, /*appended=*/false);
  } else {
    openUnit(kTrackUnit, s.trackFileName, OpenMode::append, NameRule::plainFileName);
    ++s.segmentCount;
    writeSegmentHeader(slot, /*appended=*/true);
  }
}

}  // namespace roadtrk
