// Reads PCX5 track text piece by piece: at most kPieceSize points of one segment at a time, so
// that memory stays flat however long the file or its segments are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "export/byte_source.h"
#include "export/datum_shift.h"
#include "recordio/code_page.h"

namespace trkexport {

// A track: the segments under one name in a row.
struct TrackInfo {
  std::string name;       // UTF-8
  std::string routeCode;  // the five leading digits of a roadtrk name, else empty
  // The track file's name without its folder, in UTF-8: as it is when it is UTF-8 already, else
  // from code page 932, as roadtrk names its files; bytes that are neither are kept as they are.
  std::string source;
};

// Points of one segment, in the datum of the file (datum empty: WGS84).
struct PointPiece {
  static constexpr std::size_t kPieceSize = 1024;

  bool startsTrack = false;           // the first piece of a track
  bool startsSegment = false;         // the first piece of a segment
  bool endsSegment = false;           // the segment's last piece
  std::size_t firstLine = 0;          // line of the first point, or of the segment's header
  const DatumShift* datum = nullptr;  // valid until the next call of next()
  std::size_t datumLine = 0;
  std::vector<double> latitude;
  std::vector<double> longitude;
  std::vector<double> height;           // 0 where the point has none
  std::vector<std::uint8_t> hasHeight;  // 1 where the T line gives an altitude
  // The metres of the piece's steps on the WGS84 ellipsoid, from the step that joins it to the
  // piece before in its segment, as the documents print the points: set by the writing pass's
  // measuring stage (piece_ring.h) for a writer that measures its lines, 0 otherwise.
  double metres = 0;

  // Room for a whole piece from the start: no growth by doubling, whose smaller blocks would stay
  // behind in the heap.
  PointPiece();
  std::size_t size() const { return latitude.size(); }
  void clearPoints();
  // Keeps, in their order, the points i for which keep(latitude, longitude) holds.
  template <class Keep>
  void keepPointsWhere(Keep keep) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < size(); ++i) {
      if (!keep(latitude[i], longitude[i])) continue;
      latitude[kept] = latitude[i];
      longitude[kept] = longitude[i];
      height[kept] = height[i];
      hasHeight[kept] = hasHeight[i];
      ++kept;
    }
    latitude.resize(kept);
    longitude.resize(kept);
    height.resize(kept);
    hasHeight.resize(kept);
  }
};

class TrackReader {
 public:
  // Reads from source, which stays the caller's; displayName names it in messages.
  TrackReader(ByteSource& source, std::string displayName, roadtrk::CodePageConverter& names);

  // The next piece, or false at the end of the input. Throws ExportError on input that is not
  // usable track text (ExitStatus::badInput), or as the source does when it cannot read.
  bool next(PointPiece& piece);

  // The track of the piece next() gave last.
  const TrackInfo& track() const { return track_; }

 private:
  bool readLine();
  bool isSegmentHeader(std::string_view text) const;
  void startSegment(std::string_view header, PointPiece& piece);
  void readDatum(std::string_view text);
  void checkCoordinateSystem(std::string_view text) const;
  void readPoint(std::string_view text, PointPiece& piece) const;
  bool finish(PointPiece& piece);
  [[noreturn]] void fail(const std::string& what) const;

  ByteSource& source_;
  std::string displayName_;
  roadtrk::CodePageConverter& names_;

  // Input buffer; the current line lies in it, without its line end.
  std::vector<char> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool eof_ = false;
  std::string_view line_;
  std::size_t lineNumber_ = 0;
  bool holdLine_ = false;  // the current line is to be taken again by the next call

  bool sawRecord_ = false;
  bool inSegment_ = false;
  bool trackStarted_ = false;
  TrackInfo track_;
  std::optional<DatumShift> datum_;
  std::size_t datumLine_ = 0;
  std::string utf8_;
  // The name, as read, of the header utf8_ holds, when a header held one.
  std::optional<std::string> lastName_;
};

}  // namespace trkexport
