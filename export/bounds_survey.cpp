#include "export/bounds_survey.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "export/datum_chain.h"
#include "export/export_error.h"

namespace trkexport {

void BoundsSurvey::keepPossibleExtremes(PointPiece& piece, TokyoToJgd2011* gsiPath,
                                        const Shift& shift, ShiftCounts& counts) {
  // The bounds need only the points that can lie on them after the shift. The shift changes
  // little across a piece (a link's points, mostly): a point farther inside the piece's box than
  // the shift varies across the box cannot become an extreme. The variation is measured at the
  // box's corners and centre at its lowest and highest heights, with a wide margin for the
  // shift's curvature; the survey then shifts a few points of a piece instead of all of them.
  const std::size_t n = piece.size();
  if (n == 0) return;
  Bounds box = Bounds::at(piece.latitude[0], piece.longitude[0]);
  double minHeight = piece.height[0], maxHeight = minHeight;
  for (std::size_t i = 1; i < n; ++i) {
    box.add(piece.latitude[i], piece.longitude[i]);
    minHeight = std::min(minHeight, piece.height[i]);
    maxHeight = std::max(maxHeight, piece.height[i]);
  }
  const double minLat = box.minLatitude, maxLat = box.maxLatitude;
  const double minLon = box.minLongitude, maxLon = box.maxLongitude;
  // Near a pole or the antimeridian the shift in longitude is no longer smooth in degrees.
  if (maxLat > 80 || minLat < -80 || maxLon > 179 || minLon < -179) return;
  // GSI's path is smooth where every point takes its first grid, or every point the three
  // shifts, and all lie inside each later grid or all outside it; not across the edge of a cell
  // without data or of a later grid: there every point is shifted. The variation is measured at
  // points of the piece itself (the box's corners may lie in cells of the other kind): those at
  // its extremes and five more along it.
  if (gsiPath != nullptr && gsiPath->covers(minLat, maxLat, minLon, maxLon)) {
    // Over the first grid's extent no point moves by more than TokyoToJgd2011::kLargestShift,
    // whichever way it is shifted. A point farther than twice that inside the box of the points
    // of this kind met so far (a box that only grows) is passed by the shifted point at that
    // box's edge: it cannot become an extreme, now or later. So the first pass shifts the few
    // points near the edges of the whole set, not points all over the grids, which would have
    // PROJ read the grids' blocks in the order of the roads, again and again.
    gsiPathBox_.add(box);
    keepNearEdges(piece, gsiPathBox_, 2 * TokyoToJgd2011::kLargestShift,
                  2 * TokyoToJgd2011::kLargestShift);
    // The method named up front says whether each later grid applied: it does to every point well
    // inside it.
    gsiPath->countPassedOver(minLat, maxLat, minLon, maxLon, n - piece.size(), counts);
    return;
  }
  // Ten samples of the shift cost more than a short piece's own points: a link of a road network,
  // mostly, whose points GSI's path has pruned above.
  constexpr std::size_t kFewestWorthSampling = 32;
  if (n < kFewestWorthSampling) return;
  constexpr std::size_t kSamples = 10;
  double sampleLat[kSamples];
  double sampleLon[kSamples];
  double sampleHeight[kSamples];
  if (gsiPath != nullptr) {
    if (!gsiPath->clearOfLaterEdges(minLat, maxLat, minLon, maxLon) ||
        !gsiPath->uniform(piece.latitude.data(), piece.longitude.data(), n)) {
      return;
    }
    // The points at the piece's four extremes, then six spread along it from its first to its
    // last.
    std::size_t sampleAt[kSamples] = {0, 0, 0, 0};
    for (std::size_t i = 1; i < n; ++i) {
      if (piece.latitude[i] < piece.latitude[sampleAt[0]]) sampleAt[0] = i;
      if (piece.latitude[i] > piece.latitude[sampleAt[1]]) sampleAt[1] = i;
      if (piece.longitude[i] < piece.longitude[sampleAt[2]]) sampleAt[2] = i;
      if (piece.longitude[i] > piece.longitude[sampleAt[3]]) sampleAt[3] = i;
    }
    for (std::size_t k = 4; k < kSamples; ++k) sampleAt[k] = (k - 4) * (n - 1) / 5;
    for (std::size_t k = 0; k < kSamples; ++k) {
      sampleLat[k] = piece.latitude[sampleAt[k]];
      sampleLon[k] = piece.longitude[sampleAt[k]];
      sampleHeight[k] = piece.height[sampleAt[k]];
    }
  } else {
    // The box's four corners and centre, at the lowest height and at the highest.
    const double midLat = (minLat + maxLat) / 2;
    const double midLon = (minLon + maxLon) / 2;
    const double boxLat[5] = {minLat, minLat, maxLat, maxLat, midLat};
    const double boxLon[5] = {minLon, maxLon, minLon, maxLon, midLon};
    for (std::size_t k = 0; k < kSamples; ++k) {
      sampleLat[k] = boxLat[k % 5];
      sampleLon[k] = boxLon[k % 5];
      sampleHeight[k] = k < 5 ? minHeight : maxHeight;
    }
  }
  double rawLat[kSamples];
  double rawLon[kSamples];
  std::copy(std::begin(sampleLat), std::end(sampleLat), rawLat);
  std::copy(std::begin(sampleLon), std::end(sampleLon), rawLon);
  const ShiftCounts pointsCounted = counts;  // the samples are no points of the track
  try {
    shift(sampleLat, sampleLon, sampleHeight, kSamples);
  } catch (const ExportError&) {
    throw;
  } catch (const std::runtime_error&) {
    counts = pointsCounted;
    return;  // the full shift of the piece reports it
  }
  counts = pointsCounted;
  double minShiftLat = sampleLat[0] - rawLat[0], maxShiftLat = minShiftLat;
  double minShiftLon = sampleLon[0] - rawLon[0], maxShiftLon = minShiftLon;
  for (std::size_t k = 1; k < kSamples; ++k) {
    minShiftLat = std::min(minShiftLat, sampleLat[k] - rawLat[k]);
    maxShiftLat = std::max(maxShiftLat, sampleLat[k] - rawLat[k]);
    minShiftLon = std::min(minShiftLon, sampleLon[k] - rawLon[k]);
    maxShiftLon = std::max(maxShiftLon, sampleLon[k] - rawLon[k]);
  }
  // A grid's shift is bilinear cell by cell, not smooth across cells: a wider fixed margin.
  const double fixedMargin = gsiPath != nullptr ? 1e-6 : 1e-9;
  keepNearEdges(piece, box, 4 * (maxShiftLat - minShiftLat) + fixedMargin,
                4 * (maxShiftLon - minShiftLon) + fixedMargin);
}

void BoundsSurvey::add(const PointPiece& piece) {
  for (std::size_t i = 0; i < piece.size(); ++i) bounds_.add(piece.latitude[i], piece.longitude[i]);
}

void BoundsSurvey::keepNearEdges(PointPiece& piece, const Bounds& box, double marginLatitude,
                                 double marginLongitude) {
  piece.keepPointsWhere([&](double lat, double lon) {
    return lat <= box.minLatitude + marginLatitude || lat >= box.maxLatitude - marginLatitude ||
           lon <= box.minLongitude + marginLongitude || lon >= box.maxLongitude - marginLongitude;
  });
}

}  // namespace trkexport
