// What every output format gets: the tracks in order, their points in WGS84 piece by piece.
#pragma once

#include <string>

#include "export/bounds.h"
#include "export/datum_counts.h"
#include "export/track_reader.h"

namespace trkexport {

// What a first pass over all inputs finds, for formats that need it before their first track.
// Anything more a format needs (names for a legend, counts of points) it keeps itself, from the
// survey calls below, and only as much as it uses: memory then stays flat whatever the number of
// tracks.
struct Survey {
  Bounds bounds;
  std::string datumMethod;  // the datum shift of the points, in words
};

class FormatWriter {
 public:
  virtual ~FormatWriter() = default;

  // Whether begin() needs the survey: the inputs are then read twice.
  virtual bool needsSurvey() const { return false; }
  // The first pass hands each track and its points to these. The points are in the input's own
  // datum (enough for lengths, and the shift is saved), unless surveysInWgs84().
  virtual bool surveysInWgs84() const { return false; }
  virtual void surveyTrack(const TrackInfo&) {}
  virtual void surveyPoints(const PointPiece&) {}
  virtual void surveyEndTrack() {}

  // Whether the writing pass measures the lines of the pieces it hands on (PointPiece::metres).
  virtual bool measuresLines() const { return false; }

  virtual void begin(const Survey& survey) = 0;
  virtual void beginTrack(const TrackInfo& track) = 0;
  // Points in WGS84 degrees. A segment comes as one or more pieces; the first has
  // startsSegment, the last endsSegment.
  virtual void writePoints(const PointPiece& piece) = 0;
  virtual void endTrack() = 0;
  // The datum shift of all points, in words, just before end(). (A writer that needs the survey
  // has it in survey.datumMethod already.)
  virtual void datumMethod(const std::string& text) { (void)text; }
  // What the datum shifts of the writing pass did to the points, just before datumMethod(): for a
  // document that names its coordinates' datum by what they took.
  virtual void datumCounts(const ShiftCounts& counts) { (void)counts; }
  virtual void end() = 0;
};

}  // namespace trkexport
