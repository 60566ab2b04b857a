#include "conversion/track_writer.h"

#include <tuple>

#include "conversion/track_naming.h"
#include "recordio/records.h"

namespace roadtrk {
namespace {

// The new-route announcement on the console, one line of 62 columns:
//   1-4 routes created before | 6-9 slot | 11-15 route code | 17-40 name 1 | 41-62 name 2
constexpr Layout AnnounceRoute = layout(I(4), X(1), I(4), X(1), I(5), X(1), A(24), A(22));

constexpr Layout SoftwareName = layout("H  SOFTWARE NAME & VERSION");
constexpr Layout FormatVersion = layout("I  PCX5 2.09", Slash);
constexpr Layout CoordinateSystem = layout("H  COORDINATE SYSTEM");
constexpr Layout CoordinateUnits = layout("U  LAT LON DEG", Slash);

// The datum block: a header line of 88 columns and a values line of 99, each written in three
// pieces. The numbers are fixed text. Columns: 1 line kind | 4 R/G | 6-10 name | 27-29 index |
// 31-43 DA | 45-57 DF | 59-71 DX | 73-85 DY | 87-99 DZ (the Tokyo datum's Bessel ellipsoid and
// shift against WGS 84).
constexpr Layout DatumHeader1 = layout("H  R DATUM                IDX ", Dollar);
constexpr Layout DatumHeader2 = layout("DA            DF            DX", Dollar);
constexpr Layout DatumHeader3 = layout("            DY            DZ");
constexpr Layout DatumValues1 = layout("M  G Tokyo                116 ", Dollar);
constexpr Layout DatumValues2 = layout("+7.398450e+02 +1.003748e-05 ", Dollar);
constexpr Layout DatumValues3 = layout("-1.464140e+02 +5.073370e+02 +6.805070e+02", Slash);

// The segment header "H  <title>(0001)": the title's bytes as they are, Shift-JIS included, then
// the segment number; an appended segment starts with an empty line. Then an empty line and the
// column header.
constexpr Layout SegmentHeader =
    layout("H  ", A(), "(", I(4, 4), ")", Slash, Slash, "H  LATITUDE    LONGITUDE");
constexpr Layout AppendedSegmentHeader =
    layout(Slash, "H  ", A(), "(", I(4, 4), ")", Slash, Slash, "H  LATITUDE    LONGITUDE");

// A track point: 1-4 "T  N" | 5-14 latitude F10.7 | 15-16 " E" | 17-27 longitude F11.7.
constexpr Layout TrackPointLine = layout("T  N", F(10, 7), " E", F(11, 7));

// Units per degree, a single-precision constant (exact).
constexpr float kUnitsPerDegree = 36000.0f;

// The file header of a new track file, then the datum block unless it is left out.
void writeFileHeader(RecordIo& io, bool omitDatum) {
  writeFields<SoftwareName>(io, kTrackUnit);
  writeFields<FormatVersion>(io, kTrackUnit);
  writeFields<CoordinateSystem>(io, kTrackUnit);
  writeFields<CoordinateUnits>(io, kTrackUnit);
  if (!omitDatum) {
    writeFields<DatumHeader1>(io, kTrackUnit);
    writeFields<DatumHeader2>(io, kTrackUnit);
    writeFields<DatumHeader3>(io, kTrackUnit);
    writeFields<DatumValues1>(io, kTrackUnit);
    writeFields<DatumValues2>(io, kTrackUnit);
    writeFields<DatumValues3>(io, kTrackUnit);
  }
}

// The header of the route's current segment; an appended segment starts with an empty line.
void writeSegmentHeader(RecordIo& io, const RouteSlot& s, bool appended) {
  const Chars title{s.trackTitle.data(), static_cast<std::size_t>(s.titleLength)};
  if (appended) {
    writeFields<AppendedSegmentHeader>(io, kTrackUnit, title, s.segmentCount);
  } else {
    writeFields<SegmentHeader>(io, kTrackUnit, title, s.segmentCount);
  }
}

}  // namespace

double latitudeDegrees(std::int32_t latUnits) {
  return static_cast<double>(latUnits) / static_cast<double>(kUnitsPerDegree);
}

double longitudeDegrees(std::int32_t lonUnits) {
  return static_cast<double>(
      static_cast<float>(static_cast<double>(lonUnits) / static_cast<double>(kUnitsPerDegree)));
}

void openTrackSegment(RecordIo& io, TrackFiles& tracks, RouteSlot& route, std::int32_t slot,
                      bool quiet) {
  if (!route.trackCreated) {
    if (!quiet) {
      writeFields<AnnounceRoute>(io, kConsoleOutput, tracks.created, slot, route.routeCode,
                                 route.nameSeg1, route.nameSeg2);
    }
    ++tracks.created;
    composeTrackNames(route);
    // The name comes from ledger bytes: it must stay a plain name in the track folder.
    openUnit(io, kTrackUnit, route.trackFileName, OpenMode::createNew, NameRule::plainFileName,
             tracks.folder.text());
    route.trackCreated = true;
    route.segmentCount = 1;
    writeFileHeader(io, tracks.omitDatum);
    writeSegmentHeader(io, route, /*appended=*/false);
  } else {
    openUnit(io, kTrackUnit, route.trackFileName, OpenMode::append, NameRule::plainFileName,
             tracks.folder.text());
    ++route.segmentCount;
    writeSegmentHeader(io, route, /*appended=*/true);
  }
}

void writeTrackPoints(RecordIo& io, const PointBuffer& points, std::int32_t pointCount) {
  writeFieldsEach<TrackPointLine>(io, kTrackUnit, pointCount, [&points](std::int32_t i) {
    const auto k = static_cast<std::size_t>(i);
    return std::tuple(latitudeDegrees(points.latUnits[k]), longitudeDegrees(points.lonUnits[k]));
  });
}

void closeTrack(RecordIo& io) {
  closeUnit(io, kTrackUnit);
}

}  // namespace roadtrk
