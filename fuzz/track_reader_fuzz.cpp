// Arbitrary bytes as a track file, read piece by piece to the end or the first failure. Every
// piece must keep the reader's promises: no more than kPieceSize points, segment and track flags
// in order, coordinates in range, heights only where the line gave one; a failure must be a
// bad-input error naming the file and, after the first line, the line.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "export/export_error.h"
#include "export/track_reader.h"

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  trkexport::MemorySource input(std::string_view(reinterpret_cast<const char*>(data), size));
  static roadtrk::CodePageConverter names = roadtrk::CodePageConverter::cp932ToUtf8();
  trkexport::TrackReader reader(input, "fuzz.trk", names);
  trkexport::PointPiece piece;
  bool inSegment = false;
  bool anyTrack = false;
  try {
    while (reader.next(piece)) {
      check(piece.size() <= trkexport::PointPiece::kPieceSize, "piece size");
      check(piece.startsSegment == !inSegment, "a segment starts where the last one ended");
      check(!piece.startsTrack || piece.startsSegment, "a track starts with a segment");
      check(anyTrack || piece.startsTrack, "the first piece starts a track");
      check(piece.latitude.size() == piece.longitude.size() &&
                piece.height.size() == piece.latitude.size() &&
                piece.hasHeight.size() == piece.latitude.size(),
            "columns of one length");
      for (std::size_t i = 0; i < piece.size(); ++i) {
        check(std::fabs(piece.latitude[i]) <= 90 && std::fabs(piece.longitude[i]) <= 180,
              "coordinates in range");
        check(std::isfinite(piece.height[i]) && (piece.hasHeight[i] || piece.height[i] == 0),
              "heights");
      }
      inSegment = !piece.endsSegment;
      anyTrack = anyTrack || piece.startsTrack;
    }
    check(!inSegment, "the last segment ends");
  } catch (const trkexport::ExportError& e) {
    check(e.status() == trkexport::ExitStatus::badInput, "bad input is reported as such");
    check(std::string(e.what()).rfind("fuzz.trk", 0) == 0, "the message names the file");
    check(std::string(e.what()).find('\n') == std::string::npos, "the message is one line");
  }
  return 0;
}
