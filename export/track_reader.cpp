#include "export/track_reader.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "export/export_error.h"
#include "export/platform.h"

namespace trkexport {

namespace {

constexpr std::size_t kBufferSize = 64 * 1024;  // also the longest line taken

// Whether text is well-formed UTF-8 (RFC 3629: no overlong forms, no surrogates, up to U+10FFFF).
// Any UTF-8 name that is no code page 932 is; much code page 932 text is not UTF-8, so a name that
// is UTF-8 is taken as UTF-8.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    unsigned char low = 0x80, high = 0xBF;  // the second byte's range
    if (b < 0x80) {
      ++i;
      continue;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      more = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (i + more >= text.size()) return false;  // cut short
    for (std::size_t k = 1; k <= more; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (c < low || c > high) : (c < 0x80 || c > 0xBF)) return false;
    }
    i += more + 1;
  }
  return true;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next blank-separated word of s, taken off its front; empty when none is left. Blanks at the
// end of s are left for the next call to skip: every T line passes here, so no work is repeated.
std::string_view takeWord(std::string_view& s) {
  std::size_t begin = 0;
  while (begin < s.size() && isBlank(s[begin])) ++begin;
  std::size_t end = begin;
  while (end < s.size() && !isBlank(s[end])) ++end;
  std::string_view word = s.substr(begin, end - begin);
  s.remove_prefix(end);
  return word;
}

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

bool isDigit(char c) {
  return static_cast<unsigned char>(c - '0') < 10;
}

// Up to 15 digits make an exact integer, and a power of ten up to 1e22 is exact: one division of
// the two is correctly rounded, as strtod would be, at a fraction of its cost.
constexpr std::size_t kExactDigits = 15;
constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                   1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The T line roadtrk writes, "N35.6847778 E139.7111969" and nothing after it (text trimmed), read
// in one scan of its characters: it is most of every input. Anything else, other fields, longer
// numbers, any error, returns false and is read again by the general path, which also words the
// errors; the values are those the general path gives.
bool readPlainPoint(std::string_view text, double& latitude, double& longitude) {
  const char* p = text.data();
  const char* const end = p + text.size();
  for (int axis = 0; axis < 2; ++axis) {
    if (axis == 1) {
      if (p == end || !isBlank(*p)) return false;
      while (p != end && isBlank(*p)) ++p;
    }
    if (p == end) return false;
    const char hemisphere = *p++;
    bool negative = false;
    if (hemisphere == (axis == 0 ? 'S' : 'W')) {
      negative = true;
    } else if (hemisphere != (axis == 0 ? 'N' : 'E')) {
      return false;
    }
    const char* const whole = p;
    std::uint64_t digits = 0;
    while (p != end && isDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p == whole) return false;
    std::size_t count = static_cast<std::size_t>(p - whole);
    std::size_t decimals = 0;
    if (p != end && *p == '.') {
      const char* const fraction = ++p;
      while (p != end && isDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
      decimals = static_cast<std::size_t>(p - fraction);
      count += decimals;
    }
    if (count > kExactDigits) return false;
    const double value = static_cast<double>(digits) / kPowersOfTen[decimals];
    if (value > (axis == 0 ? 90 : 180)) return false;
    (axis == 0 ? latitude : longitude) = negative ? -value : value;
  }
  return p == end;
}

// A decimal number of digits, a point and digits (no sign, no exponent), as coordinates are.
bool readUnsignedDecimal(std::string_view s, double& value) {
  const char* p = s.data();
  const char* const end = p + s.size();
  std::uint64_t digits = 0;
  while (p != end && isDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
  const std::size_t whole = static_cast<std::size_t>(p - s.data());
  if (whole == 0) return false;
  std::size_t decimals = 0;
  if (p != end) {
    if (*p != '.') return false;
    const char* const fraction = ++p;
    while (p != end && isDigit(*p)) digits = digits * 10 + static_cast<std::uint64_t>(*p++ - '0');
    if (p != end) return false;
    decimals = static_cast<std::size_t>(p - fraction);
  }
  if (whole + decimals <= kExactDigits) {
    value = static_cast<double>(digits) / kPowersOfTen[decimals];
    return true;
  }
  auto [last, ec] = std::from_chars(s.data(), end, value);
  return ec == std::errc() && last == end;
}

// A finite number, with an optional sign (a plus sign too) and exponent, as datum lines have.
bool readNumber(std::string_view s, double& value) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || (s.front() != '-' && s.front() != '.' && (s.front() < '0' || s.front() > '9'))) {
    return false;
  }
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return ec == std::errc() && end == s.data() + s.size() && std::isfinite(value);
}

// The largest differences a datum line may give, DA DF DX DY DZ in its order: every datum in
// use fits, and the shift can be applied to any point not near a pole. The ellipsoids of survey
// history lie within 1.8 km of WGS84's semi-major axis (Delambre's of 1810, 1709 m shorter) and
// 1.5e-4 of its flattening (the same, 1/311.5); the published shifts of local datums' centres
// stay under 2 km on each axis. Within these limits the local ellipsoid is a true one (its axis
// 6376 km or more, its flattening 1/317 to 1/281), and the whole shift, at most sqrt(3) x 5 km of
// the centre and 1.3 km of the flattening, stays under the tenth of a degree of latitude within
// which the export takes a shifted point as placed (export/exporter.cpp).
constexpr double kDatumLimits[5] = {2000, 2e-4, 5000, 5000, 5000};

// A name goes into XML, where most control characters may not stand even escaped, and into
// one-line labels: every name, from a header or from a file name, is refused with one. (Code
// page 932 gives no C1 control characters.)
bool hasControlCharacter(std::string_view utf8) {
  for (char c : utf8) {
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') return true;
  }
  return false;
}

std::string quoted(std::string_view s) {
  std::string q = "'";
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
      q += '?';  // the message stays one line of plain text
    } else {
      q += c;
    }
  }
  return q + "'";
}

}  // namespace

PointPiece::PointPiece() {
  latitude.reserve(kPieceSize);
  longitude.reserve(kPieceSize);
  height.reserve(kPieceSize);
  hasHeight.reserve(kPieceSize);
}

void PointPiece::clearPoints() {
  latitude.clear();
  longitude.clear();
  height.clear();
  hasHeight.clear();
}

TrackReader::TrackReader(ByteSource& source, std::string displayName,
                         roadtrk::CodePageConverter& names)
    : source_(source), displayName_(std::move(displayName)), names_(names), buffer_(kBufferSize) {
  std::string_view base = displayName_;
  if (std::size_t slash = base.rfind('/'); slash != std::string_view::npos) {
    base.remove_prefix(slash + 1);
  }
  if (isUtf8(base) || !names_.convert(base, track_.source)) track_.source = base;
}

void TrackReader::fail(const std::string& what) const {
  if (lineNumber_ == 0) throw ExportError(ExitStatus::badInput, displayName_, what);
  throw ExportError(ExitStatus::badInput, displayName_, lineNumber_, what);
}

bool TrackReader::readLine() {
  for (;;) {
    char* data = buffer_.data();
    // A line ends in LF, CR LF or a lone CR, which some programs still write.
    const void* lf = std::memchr(data + begin_, '\n', end_ - begin_);
    const std::size_t lfAt =
        lf != nullptr ? static_cast<std::size_t>(static_cast<const char*>(lf) - data) : end_;
    const void* cr = std::memchr(data + begin_, '\r', lfAt - begin_);
    std::size_t lineEnd = 0;
    std::size_t next = 0;
    if (cr != nullptr) {
      const std::size_t crAt = static_cast<std::size_t>(static_cast<const char*>(cr) - data);
      if (crAt + 1 < end_) {
        lineEnd = crAt;
        next = crAt + (data[crAt + 1] == '\n' ? 2 : 1);
      } else if (eof_) {
        lineEnd = crAt;
        next = end_;
      }  // else an LF may follow in what is still to be read
    } else if (lf != nullptr) {
      lineEnd = lfAt;
      next = lfAt + 1;
    } else if (eof_ && begin_ < end_) {
      lineEnd = end_;  // a last line without a line end
      next = end_;
    } else if (eof_) {
      return false;
    }
    if (next != 0) {
      line_ = std::string_view(data + begin_, lineEnd - begin_);
      begin_ = next;
      ++lineNumber_;
      return true;
    }
    if (begin_ > 0) {
      std::memmove(data, data + begin_, end_ - begin_);
      end_ -= begin_;
      begin_ = 0;
    }
    if (end_ == buffer_.size()) {
      ++lineNumber_;
      fail("a line longer than " + std::to_string(kBufferSize) + " bytes: not track text");
    }
    const std::size_t got = source_.read(data + end_, buffer_.size() - end_);
    end_ += got;
    if (got == 0) eof_ = true;
  }
}

bool TrackReader::finish(PointPiece& piece) {
  piece.endsSegment = true;
  inSegment_ = false;
  return true;
}

bool TrackReader::next(PointPiece& piece) {
  piece.clearPoints();
  piece.startsTrack = false;
  piece.startsSegment = false;
  piece.endsSegment = false;
  piece.firstLine = 0;
  piece.datum = datum_ ? &*datum_ : nullptr;
  piece.datumLine = datumLine_;

  for (;;) {
    if (!holdLine_ && !readLine()) {
      if (!sawRecord_) fail("an empty file: not track text");
      if (!trackStarted_) {
        // Only header sections: a file whose line ends were lost, or no track file at all.
        throw ExportError(ExitStatus::badInput, displayName_,
                          "no track in the file: not track text");
      }
      if (inSegment_) return finish(piece);
      return false;
    }
    holdLine_ = false;
    std::string_view line = line_;
    if (trim(line).empty()) continue;
    if (line == "\x1a") {  // an old end-of-file mark: nothing after it counts
      eof_ = true;
      begin_ = end_;
      continue;
    }
    const char type = line.front();
    std::string_view text = trim(line.substr(1));
    if (!sawRecord_ && type != 'H') {
      fail("not track text: the first line is no H line");
    }
    sawRecord_ = true;
    switch (type) {
      case 'H':
        if (!isSegmentHeader(text)) break;
        if (inSegment_) {
          holdLine_ = true;  // the header starts the next call's segment
          return finish(piece);
        }
        startSegment(text, piece);
        break;
      case 'T':
        if (!inSegment_) startSegment({}, piece);  // points before any header: one nameless track
        if (piece.size() == PointPiece::kPieceSize) {
          holdLine_ = true;
          return true;
        }
        if (piece.size() == 0) piece.firstLine = lineNumber_;
        readPoint(text, piece);
        break;
      case 'M':
        if (piece.size() > 0) {
          holdLine_ = true;  // the points so far keep the datum they were given in
          return true;
        }
        readDatum(text);
        piece.datum = &*datum_;
        piece.datumLine = datumLine_;
        break;
      case 'U':
        checkCoordinateSystem(text);
        break;
      case 'I':  // the writing program and its version
      case 'W':  // waypoints are not part of a track
        break;
      default:
        fail("not track text: a line beginning with " + quoted(line.substr(0, 1)));
    }
  }
}

bool TrackReader::isSegmentHeader(std::string_view text) const {
  // The headers of the file's sections and of its columns; any other H line names a segment.
  constexpr std::string_view kSectionHeaders[] = {"SOFTWARE NAME", "COORDINATE SYSTEM", "R DATUM",
                                                  "LATITUDE", "IDNT"};
  for (std::string_view h : kSectionHeaders) {
    if (startsWith(text, h)) return false;
  }
  return true;
}

void TrackReader::startSegment(std::string_view header, PointPiece& piece) {
  // A header ends in the segment's counter, "(0001)"; the name is what stands before it.
  std::string_view name = header;
  if (!name.empty() && name.back() == ')') {
    std::size_t open = name.rfind('(');
    if (open != std::string_view::npos && open + 2 < name.size()) {
      std::string_view digits = name.substr(open + 1, name.size() - open - 2);
      bool allDigits = true;
      for (char c : digits) allDigits = allDigits && c >= '0' && c <= '9';
      if (allDigits) name = trim(name.substr(0, open));
    }
  }
  if (header.empty()) {
    // T lines with no header before them: the track takes the file's name.
    std::string_view base = displayName_;
    if (std::size_t slash = platform::lastSeparator(base); slash != std::string_view::npos) {
      base.remove_prefix(slash + 1);
    }
    if (std::size_t dot = base.rfind('.'); dot != std::string_view::npos && dot > 0) {
      base = base.substr(0, dot);
    }
    if (!names_.convert(base, utf8_)) utf8_ = "track";
    if (hasControlCharacter(utf8_))
      fail("a control character in the file name, which names the track");
    lastName_.reset();
  } else if (lastName_ != name) {
    // A road network's track is many links of a few points under one name: its name is
    // converted once, not at every header.
    std::size_t bad = 0;
    if (!names_.convert(name, utf8_, &bad)) {
      fail("the track name is not valid code page 932 text (byte " + std::to_string(bad + 1) +
           " of " + quoted(name) + ")");
    }
    if (hasControlCharacter(utf8_)) fail("a control character in the track name");
    lastName_ = name;
  }
  if (!trackStarted_ || utf8_ != track_.name) {
    trackStarted_ = true;
    piece.startsTrack = true;
    track_.name = utf8_;
    track_.routeCode.clear();
    if (track_.name.size() >= 5) {
      bool digits = true;
      for (std::size_t i = 0; i < 5; ++i)
        digits = digits && track_.name[i] >= '0' && track_.name[i] <= '9';
      if (digits) track_.routeCode = track_.name.substr(0, 5);
    }
  }
  inSegment_ = true;
  piece.startsSegment = true;
  piece.firstLine = lineNumber_;
}

void TrackReader::readDatum(std::string_view text) {
  // "G Tokyo  116 DA DF DX DY DZ": a tag, the name (it may hold blanks), an index and five
  // numbers, taken from the end.
  std::vector<std::string_view> words;
  for (std::string_view rest = text;;) {
    std::string_view word = takeWord(rest);
    if (word.empty()) break;
    words.push_back(word);
  }
  if (words.size() < 7) fail("an unreadable datum line: too few fields");
  const std::size_t n = words.size();
  double values[5];
  for (std::size_t i = 0; i < 5; ++i) {
    if (!readNumber(words[n - 5 + i], values[i])) {
      fail("an unreadable datum line: " + quoted(words[n - 5 + i]) + " is no number");
    }
  }
  DatumShift shift;
  for (std::size_t i = 1; i + 6 < n; ++i) {
    if (!shift.name.empty()) shift.name += ' ';
    shift.name += words[i];
  }
  shift.ellipsoid.da = values[0];
  shift.ellipsoid.df = values[1];
  shift.dx = values[2];
  shift.dy = values[3];
  shift.dz = values[4];
  for (std::size_t i = 0; i < 5; ++i) {
    if (!(std::fabs(values[i]) <= kDatumLimits[i])) {
      fail("the datum line's numbers are out of range");
    }
  }
  datum_ = std::move(shift);
  datumLine_ = lineNumber_;
}

void TrackReader::checkCoordinateSystem(std::string_view text) const {
  std::string_view rest = text;
  std::string_view a = takeWord(rest);
  std::string_view b = takeWord(rest);
  std::string_view c = takeWord(rest);
  if (a != "LAT" || b != "LON" || c != "DEG" || !trim(rest).empty()) {
    fail("the coordinate system " + quoted(text) + " is not supported (only LAT LON DEG)");
  }
}

void TrackReader::readPoint(std::string_view text, PointPiece& piece) const {
  double plainLatitude = 0;
  double plainLongitude = 0;
  if (readPlainPoint(text, plainLatitude, plainLongitude)) {
    piece.latitude.push_back(plainLatitude);
    piece.longitude.push_back(plainLongitude);
    piece.height.push_back(0);
    piece.hasHeight.push_back(0);
    return;
  }
  // "N35.6847778 E139.7111969", maybe followed by a date and a time, an altitude, or all three.
  std::string_view rest = text;
  std::string_view lat = takeWord(rest);
  std::string_view lon = takeWord(rest);
  std::string_view more[4];
  std::size_t extra = 0;
  while (extra < 4 && !(more[extra] = takeWord(rest)).empty()) ++extra;
  if (lat.size() < 2 || lon.size() < 2 || extra > 3) fail("an unreadable T line");
  double latitude = 0;
  double longitude = 0;
  if ((lat[0] != 'N' && lat[0] != 'S') || !readUnsignedDecimal(lat.substr(1), latitude)) {
    fail("an unreadable latitude " + quoted(lat));
  }
  if ((lon[0] != 'E' && lon[0] != 'W') || !readUnsignedDecimal(lon.substr(1), longitude)) {
    fail("an unreadable longitude " + quoted(lon));
  }
  if (latitude > 90) fail("the latitude " + quoted(lat) + " is out of range");
  if (longitude > 180) fail("the longitude " + quoted(lon) + " is out of range");
  double height = 0;
  bool hasHeight = extra == 1 || extra == 3;
  if (hasHeight) {
    std::string_view word = more[extra - 1];
    if (!readNumber(word, height) || std::fabs(height) > 100000) {
      fail("an unreadable altitude " + quoted(word));
    }
  }
  piece.latitude.push_back(lat[0] == 'S' ? -latitude : latitude);
  piece.longitude.push_back(lon[0] == 'W' ? -longitude : longitude);
  piece.height.push_back(height);
  piece.hasHeight.push_back(hasHeight ? 1 : 0);
}

}  // namespace trkexport
