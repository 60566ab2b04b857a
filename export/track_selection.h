// The tracks a run exports: by route code (--route), by text in the name (--name) and by a box
// their points meet (--bbox), each choosing whole tracks, all given holding at once; and the
// marks of the tracks a first pass found in the box.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "export/bounds.h"
#include "export/track_reader.h"

namespace trkexport {

class TrackSelection {
 public:
  // Each takes the option's text as the user gave it and throws ExportError (usage) when it is
  // not usable. A second use of an option replaces what the first chose.
  // "20,246,300-399": codes and ranges of codes, each of at most five digits, a range's start
  // not above its end.
  void chooseRoutes(std::string_view list);
  // Text in the code of the user's locale, whose character set iconv knows as `charset`; an empty
  // charset is the C locale's, which says nothing of bytes above 127: the text is then taken as
  // UTF-8 where it is valid UTF-8.
  void chooseName(std::string_view text, const std::string& charset);
  // "MINLON,MINLAT,MAXLON,MAXLAT" in degrees of WGS84, the box's edges included.
  void chooseBox(std::string_view box);

  // Whether anything is chosen: a run without a selection takes every track, as it always has.
  bool active() const { return !routes_.empty() || hasName_ || hasBox_; }
  bool hasBox() const { return hasBox_; }
  const Bounds& box() const { return box_; }

  // Whether a track's code and name are chosen (the box aside). A name without a leading code
  // matches no code.
  bool keepsTrack(const TrackInfo& track) const;
  // Whether a point in WGS84 lies in the box.
  bool inBox(double latitude, double longitude) const {
    return latitude >= box_.minLatitude && latitude <= box_.maxLatitude &&
           longitude >= box_.minLongitude && longitude <= box_.maxLongitude;
  }

  // Of a piece as read, in its own datum, whose shift to WGS84 moves no point by more than
  // margin degrees: true when a point lies so far inside the box that it stays there; otherwise
  // the piece keeps, in their order, only the points that could lie in the box once shifted.
  bool surelyMeetsBox(PointPiece& piece, double margin) const;

  // The iconv name of the character set of the user's locale (LC_ALL, LC_CTYPE, LANG), as
  // chooseName() takes it; takes the locale's character classes for the process.
  static std::string localeCharset();

 private:
  std::vector<std::pair<std::uint32_t, std::uint32_t>> routes_;  // inclusive ranges
  bool hasName_ = false;
  std::string name_;  // UTF-8
  bool hasBox_ = false;
  Bounds box_;
};

// One bit per track that the code and name choose, in the order of the inputs: whether a first
// pass found one of its points in the box. A whole network's tracks take a few kilobytes.
class TrackMarks {
 public:
  // The next track chosen by code and name, not in the box until marked.
  void addTrack() { bits_.push_back(false); }
  void markLast() { bits_.back() = true; }
  bool lastMarked() const { return !bits_.empty() && bits_.back(); }
  bool marked(std::size_t track) const { return track < bits_.size() && bits_[track]; }
  std::size_t tracks() const { return bits_.size(); }

 private:
  std::vector<bool> bits_;
};

// A pass's walk over the tracks, in the order of the inputs: whether each is exported. Without
// marks (the marking pass itself), the box is left aside.
class TrackChooser {
 public:
  TrackChooser(const TrackSelection& selection, const TrackMarks* marks)
      : selection_(selection), marks_(marks) {}

  // At each track's first piece.
  bool keeps(const TrackInfo& track) {
    if (!selection_.active()) return true;
    if (!selection_.keepsTrack(track)) return false;
    const std::size_t ordinal = chosen_++;
    return marks_ == nullptr || !selection_.hasBox() || marks_->marked(ordinal);
  }

 private:
  const TrackSelection& selection_;
  const TrackMarks* marks_;
  std::size_t chosen_ = 0;  // tracks chosen by code and name so far
};

}  // namespace trkexport
