#include "conversion/track_naming.h"

#include <cstring>

#include "recordio/records.h"

namespace roadtrk {
namespace {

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

void composeTrackNames(RouteSlot& s) {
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

}  // namespace roadtrk
