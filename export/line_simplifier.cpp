#include "export/line_simplifier.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>

#include "export/earth.h"

namespace trkexport {

void LineSimplifier::significance(const std::vector<std::int32_t>& latitude,
                                  const std::vector<std::int32_t>& longitude,
                                  std::vector<double>& out) {
  const std::size_t n = latitude.size();
  out.assign(n, std::numeric_limits<double>::infinity());
  evaluations_ = 0;
  if (n < 3) return;
  // A point repeating its neighbour lies at 0 from every chord that ends on their place, and
  // from a chord across them it ties with the first of the run, which the scan below prefers:
  // the recursion would only ever split it off at 0. So the run is weighed by its first point,
  // or by the chunk's end when it reaches that end, and the others are 0 from the start.
  auto same = [&](std::size_t a, std::size_t b) {
    return latitude[a] == latitude[b] && longitude[a] == longitude[b];
  };
  std::size_t endRun = n - 1;
  while (endRun > 0 && same(endRun - 1, n - 1)) --endRun;
  weighed_.clear();
  weighed_.push_back(0);
  for (std::size_t i = 1; i < n - 1; ++i) {
    if (i < endRun && !same(i, i - 1)) {
      weighed_.push_back(i);
    } else {
      out[i] = 0;
    }
  }
  weighed_.push_back(n - 1);

  // Metres on a plane tangent at the chunk's first point: exact enough over a chunk of road, and
  // the same in both passes.
  const double yScale = earth::kMetresPerMicroDegree;
  const double xScale =
      earth::kMetresPerMicroDegree * std::cos(latitude[0] * 1e-6 * std::numbers::pi / 180);
  auto x = [&](std::size_t i) { return (longitude[i] - longitude[0]) * xScale; };
  auto y = [&](std::size_t i) { return (latitude[i] - latitude[0]) * yScale; };
  const std::size_t m = weighed_.size();
  const std::uint64_t budget =
      kWorkPerPointAndLevel * m * static_cast<std::uint64_t>(std::bit_width(m));
  stack_.clear();
  stack_.push_back({0, m - 1, std::numeric_limits<double>::infinity()});
  while (!stack_.empty()) {
    const Span span = stack_.back();
    stack_.pop_back();
    if (span.last - span.first < 2) continue;
    const std::size_t first = weighed_[span.first], last = weighed_[span.last];
    const double ax = x(first), ay = y(first);
    const double dx = x(last) - ax, dy = y(last) - ay;
    const double length2 = dx * dx + dy * dy;
    double farthest2 = -1;
    std::size_t split = span.first + 1;
    for (std::size_t k = span.first + 1; k < span.last; ++k) {
      const std::size_t i = weighed_[k];
      // The distance from the chord as a segment, so that a line turning back on itself counts.
      double px = x(i) - ax, py = y(i) - ay;
      if (length2 > 0) {
        const double t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
        px -= t * dx;
        py -= t * dy;
      }
      const double d2 = px * px + py * py;
      if (d2 > farthest2) {
        farthest2 = d2;
        split = k;
      }
    }
    evaluations_ += span.last - span.first - 1;
    const double cap = std::min(span.cap, std::sqrt(farthest2));
    if (cap == 0) {
      // Every point on the chord: the recursion would split them off one by one, each at 0.
      for (std::size_t k = span.first + 1; k < span.last; ++k) out[weighed_[k]] = 0;
      continue;
    }
    // Past the budget, every span left is halved: the depth stays within log2 of the chunk, each
    // level weighing each point at most once. The middle point keeps the farthest distance, so a
    // tolerance still drops the span's interior only when every point lies within it of the chord.
    if (evaluations_ > budget) split = (span.first + span.last) / 2;
    out[weighed_[split]] = cap;
    stack_.push_back({span.first, split, cap});
    stack_.push_back({split, span.last, cap});
  }
}

double ToleranceHistogram::edge(std::size_t i) {
  return std::pow(10.0, -3.0 + static_cast<double>(i) / kPerDecade);
}

std::size_t ToleranceHistogram::binOf(double significance) {
  if (std::isinf(significance)) return kBins + 1;
  if (!(significance >= edge(0))) return 0;
  const double at = std::floor((std::log10(significance) + 3.0) * kPerDecade);
  return 1 + static_cast<std::size_t>(std::min(at, static_cast<double>(kBins - 1)));
}

bool Tolerance::keeps(double significance) const {
  return metres == 0 || ToleranceHistogram::binOf(significance) >= bin;
}

void ToleranceHistogram::add(double significance) {
  ++total_;
  ++bins_[binOf(significance)];
}

std::uint64_t ToleranceHistogram::kept(const Tolerance& tolerance) const {
  if (tolerance.metres == 0) return total_;
  std::uint64_t kept = 0;
  for (std::size_t i = tolerance.bin; i < bins_.size(); ++i) kept += bins_[i];
  return kept;
}

Tolerance ToleranceHistogram::smallestFitting(std::uint64_t maxPoints) const {
  if (total_ <= maxPoints) return {};
  if (bins_[kBins + 1] > maxPoints) {
    // The ends alone are too many: every point between them goes, and the tolerance that does
    // it is the edge just above the most significant of them, not one that would drop more.
    std::size_t top = kBins + 1;
    while (top > 0 && bins_[top - 1] == 0) --top;
    if (top == 0) return {};  // nothing but ends: every point stays
    return {edge(top - 1), top};
  }
  // Going down the bins, the points kept from bin i up; the lowest bin that still fits gives the
  // tolerance, the lower edge of its significances: just above the largest significance dropped.
  std::uint64_t kept = bins_[kBins + 1];
  Tolerance fitting{edge(kBins), kBins + 1};
  for (std::size_t i = kBins; i >= 1; --i) {
    kept += bins_[i];
    if (kept > maxPoints) break;
    fitting = {edge(i - 1), i};
  }
  return fitting;
}

}  // namespace trkexport
