// gen_network: writes a synthetic road network for benchmarking roadtrk, from a seed.
//
//   gen_network [--set network|long] [--links N] [--routes N] [--points N] [--inactive PERCENT]
//               [--unlisted N] [--seed N] [--out DIR] [--ledger NAME] [--roads NAME]
//               [--plan NAME]
//
// Into DIR (default "."), it writes:
//   ledger.txt   the link ledger: one record per listed route, ordered by route code;
//   roads.txt    the node-link file: node records, then the link blocks ordered by area cell, so
//                that the links of a route are spread over the file as in real data;
//   plan.txt     the track file work of a conversion: for every active link, in file order, one
//                line "<bytes> <track file name>", the exact number of bytes that the link adds
//                to its route's track file (the file header, and the datum block unless the
//                node-link file's name holds "2K", counted on the route's first active link);
//   summary.txt  counts of the set as "key value" lines (also written to standard output).
//
// --set picks one of the standard sets; options after or before it override single values:
//   network  200 000 links of about 6 points, 2 000 routes, 10 % inactive, 8 unlisted codes
//   long      20 000 links of about 400 points, 200 routes, 10 % inactive, 4 unlisted codes
//
// Everything is integer arithmetic on one seeded generator, so a seed gives the same bytes on any
// platform. Both files are Shift-JIS text with CR LF line ends. Route names are ASCII or
// Shift-JIS; the text of a name segment holds no blank and no "/", and route codes are distinct
// five-digit codes, so every route composes its own legal file name.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

// ---- limits of the converter that the generated data must keep to -------------------------------

constexpr std::int32_t kMaxPoints = 500;         // points of one link
constexpr std::int32_t kMaxLedgerRoutes = 3528;  // ledger records that fit the route table
constexpr std::int32_t kMaxUnlisted = 71;        // distinct unlisted codes (the table holds 72)
constexpr std::int32_t kMaxCode = 99999;         // five digits: distinct codes, distinct file names

// ---- sizes of track file text, every line ending in CR LF ---------------------------------------

// "H  SOFTWARE NAME & VERSION", "I  PCX5 2.09", "", "H  COORDINATE SYSTEM", "U  LAT LON DEG", "".
constexpr std::int64_t kFileHeaderBytes = (26 + 2) + (12 + 2) + 2 + (20 + 2) + (14 + 2) + 2;
// The datum header line (88 columns), the datum values line (99 columns), an empty line.
constexpr std::int64_t kDatumBlockBytes = (88 + 2) + (99 + 2) + 2;
// "H  " + title + "(" + four digits + ")", an empty line, "H  LATITUDE    LONGITUDE".
constexpr std::int64_t segmentHeaderBytes(std::int64_t titleLength) {
  return (3 + titleLength + 6 + 2) + 2 + (24 + 2);
}
// "T  N" + F10.7 + " E" + F11.7.
constexpr std::int64_t kPointLineBytes = 27 + 2;
// The empty line in front of every segment after the first one of a file.
constexpr std::int64_t kSegmentSeparatorBytes = 2;

// ---- the generator ------------------------------------------------------------------------------

// splitmix64: small, fast and the same everywhere.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A value in 0 .. n-1 (n at least 1).
  std::uint32_t below(std::uint32_t n) {
    return static_cast<std::uint32_t>(((next() >> 32) * static_cast<std::uint64_t>(n)) >> 32);
  }
  std::int32_t between(std::int32_t lo, std::int32_t hi) {  // lo .. hi inclusive
    return lo + static_cast<std::int32_t>(below(static_cast<std::uint32_t>(hi - lo + 1)));
  }

 private:
  std::uint64_t state_;
};

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  Rng r(a ^ (b * 0xD1B54A32D192ED03ULL));
  return r.next();
}

// ---- geography ----------------------------------------------------------------------------------

constexpr std::int32_t kUnitsPerDegree = 36000;
constexpr std::int32_t kLatMin = 30 * kUnitsPerDegree;
constexpr std::int32_t kLatMax = 45 * kUnitsPerDegree;
constexpr std::int32_t kLonMin = 128 * kUnitsPerDegree;
constexpr std::int32_t kLonMax = 146 * kUnitsPerDegree;
constexpr std::int32_t kStartMargin = kUnitsPerDegree / 2;

// cos(k * 11.25 degrees) * 1000 for k = 0 .. 8: 32 headings from one quadrant.
constexpr std::array<std::int32_t, 9> kQuarterCos = {1000, 981, 924, 831, 707, 556, 383, 195, 0};

struct Heading {
  std::int32_t east;   // thousandths
  std::int32_t north;  // thousandths
};

Heading headingVector(std::int32_t h) {
  std::size_t r = static_cast<std::size_t>(h & 7);
  std::int32_t c = kQuarterCos[r];
  std::int32_t s = kQuarterCos[8 - r];
  switch ((h >> 3) & 3) {
    case 0:
      return {c, s};
    case 1:
      return {-s, c};
    case 2:
      return {-c, -s};
    default:
      return {s, -c};
  }
}

struct Position {
  std::int32_t lon = 0;
  std::int32_t lat = 0;
  std::int32_t heading = 0;  // 0 .. 31, 0 = east, 8 = north
};

bool insideJapanBox(std::int32_t lon, std::int32_t lat) {
  return lon >= kLonMin && lon <= kLonMax && lat >= kLatMin && lat <= kLatMax;
}

// One shape point further along a road: a step of 25 to 250 m that turns a little now and then,
// and turns back at the edge of the box.
Position step(Position p, Rng& rng) {
  std::uint32_t turn = rng.below(8);
  if (turn < 2) p.heading = (p.heading + 31) & 31;
  if (turn >= 6) p.heading = (p.heading + 1) & 31;
  std::int32_t length = rng.between(8, 80);  // units of 1/36000 degree of latitude (about 3 m)
  for (int attempt = 0; attempt < 2; ++attempt) {
    Heading v = headingVector(p.heading);
    // A degree of longitude is about 4/5 of a degree of latitude here: scale by 5/4.
    std::int32_t lon = p.lon + v.east * length * 5 / 4000;
    std::int32_t lat = p.lat + v.north * length / 1000;
    if (insideJapanBox(lon, lat) || attempt == 1) {
      p.lon = std::clamp(lon, kLonMin, kLonMax);
      p.lat = std::clamp(lat, kLatMin, kLatMax);
      return p;
    }
    p.heading = (p.heading + 16) & 31;
  }
  return p;
}

// A six-digit code of the area cell that holds a position: two digits of latitude in units of
// 2/3 degree, two of longitude in whole degrees above 100, then one digit each of an 8 x 8
// subdivision. The link blocks of the node-link file are ordered by it.
std::int32_t cellCode(std::int32_t lon, std::int32_t lat) {
  std::int32_t latBand = lat / 24000;  // 2/3 degree
  std::int32_t lonBand = lon / kUnitsPerDegree - 100;
  std::int32_t latSub = (lat % 24000) / 3000;
  std::int32_t lonSub = (lon % kUnitsPerDegree) / 4500;
  return latBand * 10000 + lonBand * 100 + latSub * 10 + lonSub;
}

// ---- route names --------------------------------------------------------------------------------
//
// Shift-JIS words as byte strings (hex escapes only: a hex escape followed by a digit or a letter
// a-f would swallow it).

constexpr std::array<std::string_view, 6> kRoadKinds = {
    "\x8d\x91\x93\xb9",  // national road
    "\x8c\xa7\x93\xb9",  // prefectural road
    "\x93\x73\x93\xb9",  // metropolitan road
    "\x95\x7b\x93\xb9",  // urban prefecture road
    "\x93\xb9\x93\xb9",  // Hokkaido road
    "\x8e\x73\x93\xb9",  // city road
};
constexpr std::string_view kNumberSuffix = "\x8d\x86";  // "go", the number sign of a road
// One-character place-name pieces; three of them end in the byte 0x5C.
constexpr std::array<std::string_view, 28> kPlaceKanji = {
    "\x90\x56", "\x8b\x8c", "\x96\x6b", "\x93\xec", "\x93\x8c", "\x90\xbc", "\x92\x86",
    "\x89\x9b", "\x95\x5c", "\x83\x5c", "\x94\x5c", "\x8e\x52", "\x90\xec", "\x8b\xb4",
    "\x8d\xe2", "\x8d\x60", "\x98\x70", "\x96\xa6", "\x93\xbb", "\x91\xe5", "\x96\x7b",
    "\x92\x4a", "\x90\x58", "\x93\x63", "\x96\xec", "\x95\x6c", "\x91\xe4", "\x8b\x75",
};
constexpr std::array<std::string_view, 5> kRoadSuffixes = {
    "\x92\xca\x82\xe8",                  // street
    "\x8a\x58\x93\xb9",                  // highway
    "\x90\xfc",                          // line
    "\x83\x6f\x83\x43\x83\x70\x83\x58",  // bypass
    "\x8a\x43\x8a\xdd\x90\xfc",          // coast line
};
constexpr std::string_view kRing = "\x8a\xc2\x8f\xf3";        // ring
constexpr std::string_view kLineSuffix = "\x8d\x86\x90\xfc";  // "go" line
constexpr std::string_view kOldRoad = "\x8b\x8c\x93\xb9";     // old road
constexpr std::string_view kFullWidthSpace = "\x81\x40";
constexpr std::string_view kUnnamed = "\x96\xb3\x96\xbc";  // what an unlisted route is called

constexpr std::array<std::string_view, 8> kAsciiWords = {
    "North", "South", "East", "West", "Coast", "Ring", "Bypass", "Harbor",
};
constexpr std::string_view kAsciiFill = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string decimal(std::int64_t v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Kanji place name of `count` characters.
std::string placeName(Rng& rng, int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += kPlaceKanji[rng.below(kPlaceKanji.size())];
  return s;
}

std::string asciiFilled(Rng& rng, std::string head, std::size_t width) {
  while (head.size() < width) head += kAsciiFill[rng.below(kAsciiFill.size())];
  head.resize(width);
  return head;
}

struct Route {
  std::int32_t code = 0;
  bool listed = true;            // false: an unlisted code, a route without a ledger record
  std::string seg1, seg2, seg3;  // name segment texts, without padding (no blank inside)
  std::int32_t roadClass = 0, lanes = 0;
  std::int64_t links = 0;
  std::string trackFileName;  // the composed name
  std::int64_t titleLength = 0;
};

void nameRoute(Route& r, Rng& rng) {
  std::uint32_t style = rng.below(100);
  std::string codeText = decimal(r.code);
  if (style < 25) {  // ASCII
    r.seg1 = "Route" + codeText;
    if (rng.below(2) == 0) r.seg1 += "-" + std::string(1, kAsciiFill[rng.below(26)]);
    std::uint32_t kind = rng.below(4);
    if (kind == 0) {
      r.seg2 = asciiFilled(rng, std::string(kAsciiWords[rng.below(kAsciiWords.size())]), 22);
    } else if (kind != 1) {
      r.seg2 = std::string(kAsciiWords[rng.below(kAsciiWords.size())]) + "_" +
               std::string(kAsciiWords[rng.below(kAsciiWords.size())]);
    }
    if (rng.below(4) == 0) r.seg3 = "Old(" + decimal(rng.between(1, 99)) + ")";
    if (rng.below(40) == 0) r.seg1 = asciiFilled(rng, "Trunk" + codeText + ".", 24);
  } else {  // Shift-JIS
    std::string number = r.code <= 999 ? codeText : decimal(r.code % 1000);
    std::string_view kind = r.code <= 999 ? kRoadKinds[0] : kRoadKinds[1 + rng.below(5)];
    r.seg1 = std::string(kind) + number + std::string(kNumberSuffix);
    std::uint32_t second = rng.below(10);
    if (second < 6) {
      r.seg2 = placeName(rng, rng.between(1, 4)) +
               std::string(kRoadSuffixes[rng.below(kRoadSuffixes.size())]);
    } else if (second < 8) {
      // A full-width space inside a segment is part of its text.
      r.seg2 = placeName(rng, 2) + std::string(kFullWidthSpace) + placeName(rng, 2);
    } else if (second == 8) {
      r.seg2 = placeName(rng, 11);  // fills all 22 bytes
    }
    std::uint32_t third = rng.below(10);
    if (third < 2) {
      r.seg3 = std::string(kRing) + decimal(rng.between(1, 8)) + std::string(kLineSuffix);
    } else if (third == 2) {
      r.seg3 = std::string(kOldRoad);
    } else if (third == 3) {
      r.seg3 = placeName(rng, 8);  // fills all 16 bytes
    }
  }
  r.roadClass = rng.between(1, 9);
  r.lanes = rng.between(1, 8);
}

// The composed title: five-digit code and the text of the three segments.
void composeName(Route& r) {
  std::string title = decimal(r.code);
  title.insert(0, 5 - title.size(), '0');
  title += r.seg1 + r.seg2 + r.seg3;
  r.titleLength = static_cast<std::int64_t>(title.size());
  r.trackFileName = title + ".trk";
}

// ---- links --------------------------------------------------------------------------------------

struct Link {
  std::int32_t route = 0;
  std::int32_t indexInRoute = 0;
  Position start;
  std::uint64_t seed = 0;
  std::int32_t points = 0;
  std::int32_t activeFlag = 0;
  std::int32_t startNode = 0;  // sequence numbers
  std::int32_t endNode = 0;
  std::int32_t cell = 0;
};

// Walks a link's shape from its start; `visit` sees every point, the first one included. Returns
// where the walk ends, which is where the next link of the route starts.
template <typename Visit>
Position walkLink(const Link& link, Visit&& visit) {
  Rng rng(link.seed);
  Position p = link.start;
  visit(p);
  for (std::int32_t i = 1; i < link.points; ++i) {
    p = step(p, rng);
    visit(p);
  }
  return p;
}

// ---- output -------------------------------------------------------------------------------------

class OutputFile {
 public:
  explicit OutputFile(const std::filesystem::path& path) : path_(path) {
    file_ = std::fopen(path.string().c_str(), "wb");
    if (file_ == nullptr) throw std::runtime_error("cannot create " + path.string());
    buffer_.reserve(kFlushSize + 4096);
  }
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void text(std::string_view s) { buffer_ += s; }
  // A right-aligned integer in exactly `width` columns.
  void integer(std::int64_t v, int width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    auto size = static_cast<int>(r.ptr - buf);
    if (size > width) throw std::runtime_error("value " + decimal(v) + " does not fit its field");
    buffer_.append(static_cast<std::size_t>(width - size), ' ');
    buffer_.append(buf, r.ptr);
  }
  // A character field of exactly `width` bytes, blank-padded.
  void field(std::string_view s, std::size_t width) {
    if (s.size() > width) throw std::runtime_error("name segment longer than its field");
    buffer_ += s;
    buffer_.append(width - s.size(), ' ');
  }
  void endLine() {
    buffer_ += "\r\n";
    if (buffer_.size() >= kFlushSize) flush();
  }
  std::int64_t close() {
    flush();
    if (std::fclose(file_) != 0) throw std::runtime_error("cannot write " + path_.string());
    file_ = nullptr;
    return written_;
  }

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  void flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      throw std::runtime_error("cannot write " + path_.string());
    written_ += static_cast<std::int64_t>(buffer_.size());
    buffer_.clear();
  }
  std::filesystem::path path_;
  std::FILE* file_ = nullptr;
  std::string buffer_;
  std::int64_t written_ = 0;
};

// Node sequence numbers and other six-column values wrap round past 999999.
std::int32_t sixColumns(std::int64_t v) {
  return static_cast<std::int32_t>((v - 1) % 999999 + 1);
}

// ---- options ------------------------------------------------------------------------------------

struct Options {
  std::int64_t links = 10000;
  std::int32_t routes = 100;
  std::int32_t points = 6;
  double inactivePercent = 10.0;
  std::int32_t unlisted = 4;
  std::uint64_t seed = 1;
  std::string outDir = ".";
  std::string ledgerName = "ledger.txt";
  std::string roadsName = "roads.txt";
  std::string planName = "plan.txt";
};

constexpr char kUsage[] =
    "usage: gen_network [--set network|long] [--links N] [--routes N] [--points N]\n"
    "                   [--inactive PERCENT] [--unlisted N] [--seed N] [--out DIR]\n"
    "                   [--ledger NAME] [--roads NAME] [--plan NAME]\n";

constexpr char kHelp[] =
    "Writes a synthetic road network for roadtrk (a link ledger and a node-link file, Shift-JIS\n"
    "text with CR LF line ends) and the plan of the track file work its conversion does. The\n"
    "same options and seed give the same bytes on any platform.\n"
    "\n"
    "  --set network|long   a standard set; the single options below override its values\n"
    "                       network: 200000 links of about 6 points, 2000 routes,\n"
    "                                8 unlisted codes, seed 20240601\n"
    "                       long: 20000 links of about 400 points, 200 routes,\n"
    "                             4 unlisted codes, seed 20240602\n"
    "  --links N            links in the node-link file, 1 to 50000000 (default 10000)\n"
    "  --routes N           routes in the ledger, 1 to 3528 (default 100)\n"
    "  --points N           average points of a link, 1 to 500 (default 6)\n"
    "  --inactive PERCENT   share of inactive links, 0 to 100 (default 10)\n"
    "  --unlisted N         route codes the ledger does not list, 0 to 71 (default 4)\n"
    "  --seed N             seed of the generator (default 1)\n"
    "  --out DIR            folder of the files written, made if missing (default .)\n"
    "  --ledger NAME        name of the link ledger (default ledger.txt)\n"
    "  --roads NAME         name of the node-link file (default roads.txt); a name holding 2K\n"
    "                       plans track files without the datum block, as roadtrk writes them\n"
    "  --plan NAME          name of the plan (default plan.txt): one line \"BYTES TRACK-FILE\"\n"
    "                       per active link, the bytes it adds to its route's track file\n"
    "  -h, --help           show this help and exit\n"
    "\n"
    "It also writes summary.txt into DIR, the counts of the set as \"key value\" lines, and the\n"
    "same lines to standard output.\n"
    "Exit status: 0 done, 1 a file or folder could not be written, 2 a bad option.\n"
    "\n"
    "Example: gen_network --set long --seed 7 --out net\n";

[[noreturn]] void usage(const std::string& problem) {
  std::fprintf(stderr, "gen_network: %s\n%sgen_network --help tells more.\n", problem.c_str(),
               kUsage);
  std::exit(2);
}

std::int64_t integerOption(std::string_view name, std::string_view text, std::int64_t lo,
                           std::int64_t hi) {
  std::int64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < lo || v > hi)
    usage(std::string(name) + " needs an integer from " + decimal(lo) + " to " + decimal(hi));
  return v;
}

Options parseOptions(int argc, char** argv) {
  Options o;
  std::vector<std::string_view> args(argv + 1, argv + argc);
  // Help wherever an option name stands (a value such as that of --out may be "-h").
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (args[i] == "--help" || args[i] == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      std::exit(0);
    }
  }
  if (args.size() % 2 != 0) usage("every option takes a value");
  // The set first, wherever it stands, so that single options override it.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    if (args[i] != "--set") continue;
    if (args[i + 1] == "network") {
      o.links = 200000, o.routes = 2000, o.points = 6, o.inactivePercent = 10.0, o.unlisted = 8;
      o.seed = 20240601;
    } else if (args[i + 1] == "long") {
      o.links = 20000, o.routes = 200, o.points = 400, o.inactivePercent = 10.0, o.unlisted = 4;
      o.seed = 20240602;
    } else {
      usage("unknown set " + std::string(args[i + 1]));
    }
  }
  for (std::size_t i = 0; i < args.size(); i += 2) {
    std::string_view name = args[i], value = args[i + 1];
    if (name == "--set") {
      continue;
    } else if (name == "--links") {
      o.links = integerOption(name, value, 1, 50000000);
    } else if (name == "--routes") {
      o.routes = static_cast<std::int32_t>(integerOption(name, value, 1, kMaxLedgerRoutes));
    } else if (name == "--points") {
      o.points = static_cast<std::int32_t>(integerOption(name, value, 1, kMaxPoints));
    } else if (name == "--inactive") {
      o.inactivePercent = std::strtod(std::string(value).c_str(), nullptr);
      if (!(o.inactivePercent >= 0.0 && o.inactivePercent <= 100.0))
        usage("--inactive needs a percentage from 0 to 100");
    } else if (name == "--unlisted") {
      o.unlisted = static_cast<std::int32_t>(integerOption(name, value, 0, kMaxUnlisted));
    } else if (name == "--seed") {
      o.seed = static_cast<std::uint64_t>(integerOption(name, value, 0, INT64_MAX));
    } else if (name == "--out") {
      o.outDir = value;
    } else if (name == "--ledger") {
      o.ledgerName = value;
    } else if (name == "--roads") {
      o.roadsName = value;
    } else if (name == "--plan") {
      o.planName = value;
    } else {
      usage("unknown option " + std::string(name));
    }
  }
  return o;
}

// ---- the network --------------------------------------------------------------------------------

struct Network {
  std::vector<Route> routes;  // listed routes in ledger order (by code), then the unlisted ones
  std::vector<Link> links;    // in file order
  std::vector<Position> nodes;
  std::int64_t points = 0;
};

Network buildNetwork(const Options& o) {
  Network net;
  Rng rng(mix(o.seed, 1));

  // Distinct route codes: the national roads take low codes, the others anything up to 99999.
  std::vector<bool> used(kMaxCode + 1, false);
  auto drawCode = [&](bool low) {
    for (;;) {
      std::int32_t c = low ? rng.between(1, 507) : rng.between(1000, kMaxCode);
      if (!used[static_cast<std::size_t>(c)]) {
        used[static_cast<std::size_t>(c)] = true;
        return c;
      }
    }
  };
  std::int32_t lowCodes = std::min(o.routes / 10, 400);
  for (std::int32_t i = 0; i < o.routes; ++i) {
    Route r;
    r.code = drawCode(i < lowCodes);
    nameRoute(r, rng);
    net.routes.push_back(std::move(r));
  }
  std::sort(net.routes.begin(), net.routes.end(),
            [](const Route& a, const Route& b) { return a.code < b.code; });
  for (std::int32_t i = 0; i < o.unlisted; ++i) {
    Route r;
    r.code = drawCode(false);
    r.listed = false;
    r.seg1 = std::string(kUnnamed);
    net.routes.push_back(std::move(r));
  }
  for (Route& r : net.routes) composeName(r);

  // Links per route: proportional to a weight from 1 to 100, the rest handed round in order.
  std::vector<std::int64_t> weight(net.routes.size());
  std::int64_t total = 0;
  for (auto& w : weight) total += (w = rng.between(1, 100));
  std::int64_t given = 0;
  for (std::size_t r = 0; r < net.routes.size(); ++r) {
    net.routes[r].links = o.links * weight[r] / total;
    given += net.routes[r].links;
  }
  for (std::size_t r = 0; given < o.links; r = (r + 1) % net.routes.size(), ++given) {
    ++net.routes[r].links;
  }

  // Points per link: spread evenly round the average, within 1 .. 500.
  std::int32_t spread = std::min(o.points - 1, kMaxPoints - o.points);
  auto inactiveBelow = static_cast<std::uint32_t>(o.inactivePercent * 10000.0 + 0.5);  // of 1e6

  // Each route is one long walk, cut into its links; consecutive links share their end node.
  net.links.reserve(static_cast<std::size_t>(o.links));
  for (std::size_t r = 0; r < net.routes.size(); ++r) {
    if (net.routes[r].links == 0) continue;
    Position p;
    p.lon = rng.between(kLonMin + kStartMargin, kLonMax - kStartMargin);
    p.lat = rng.between(kLatMin + kStartMargin, kLatMax - kStartMargin);
    p.heading = rng.between(0, 31);
    net.nodes.push_back(p);
    for (std::int64_t k = 0; k < net.routes[r].links; ++k) {
      Link link;
      link.route = static_cast<std::int32_t>(r);
      link.indexInRoute = static_cast<std::int32_t>(k);
      link.start = p;
      link.seed = mix(o.seed, static_cast<std::uint64_t>(net.links.size()) + 2);
      link.points = o.points + rng.between(-spread, spread);
      link.activeFlag = rng.below(1000000) < inactiveBelow ? 0 : (rng.below(20) == 0 ? 2 : 1);
      link.startNode = static_cast<std::int32_t>(net.nodes.size());
      link.cell = cellCode(p.lon, p.lat);
      p = walkLink(link, [](const Position&) {});
      net.nodes.push_back(p);
      link.endNode = static_cast<std::int32_t>(net.nodes.size());
      net.points += link.points;
      net.links.push_back(link);
    }
  }
  std::stable_sort(net.links.begin(), net.links.end(), [](const Link& a, const Link& b) {
    return a.cell != b.cell ? a.cell < b.cell : a.route < b.route;
  });
  return net;
}

std::int64_t writeLedger(const Network& net, const std::filesystem::path& path) {
  OutputFile out(path);
  std::int64_t listed = 0;
  for (const Route& r : net.routes) listed += r.listed ? 1 : 0;
  out.text("RTLEDGER BENCHMARK");
  out.endLine();
  for (std::int64_t v : {std::int64_t{1}, std::int64_t{0}, std::int64_t{0}, std::int64_t{0},
                         std::int64_t{0}, listed, std::int64_t{0}})
    out.integer(v, 8);
  out.endLine();
  for (const Route& r : net.routes) {
    if (!r.listed) continue;
    out.text("RT ");
    out.integer(r.code, 10);
    out.integer(r.roadClass, 3);
    out.integer(r.lanes, 2);
    out.field(r.seg1, 24);
    out.field(r.seg2, 22);
    out.field(r.seg3, 16);
    out.endLine();
  }
  return out.close();
}

std::int64_t writeNodeLink(const Network& net, const std::filesystem::path& path) {
  OutputFile out(path);
  out.text("NODELINK BENCHMARK");
  out.endLine();
  auto nodeCount = static_cast<std::int64_t>(net.nodes.size());
  auto linkCount = static_cast<std::int64_t>(net.links.size());
  for (std::int64_t v : {std::int64_t{1}, nodeCount, linkCount, net.points, std::int64_t{0},
                         std::int64_t{0}, std::int64_t{0}})
    out.integer(v, 10);
  out.endLine();

  // Node records: tag, cell, sequence number, longitude, latitude, kind, cell again, links at
  // the node, a border mark, two spare numbers.
  for (std::size_t i = 0; i < net.nodes.size(); ++i) {
    const Position& n = net.nodes[i];
    std::int32_t cell = cellCode(n.lon, n.lat);
    out.text("ND ");
    out.integer(cell, 6);
    out.integer(sixColumns(static_cast<std::int64_t>(i) + 1), 6);
    out.integer(n.lon, 8);
    out.integer(n.lat, 8);
    out.integer(1 + static_cast<std::int32_t>(i % 3), 2);
    out.integer(cell, 10);
    out.integer(2, 3);
    out.integer(0, 2);
    out.integer(0, 6);
    out.integer(0, 6);
    out.endLine();
  }

  // Link blocks: tag, cell, link number, start and end node, number within the route, active
  // flag, route code, point count; then the point lines, five points to a line.
  std::int64_t number = 0;
  for (const Link& link : net.links) {
    ++number;
    out.text("LK ");
    out.integer(link.cell, 6);
    out.integer(sixColumns(number), 6);
    out.integer(sixColumns(link.startNode), 6);
    out.integer(sixColumns(link.endNode), 6);
    out.integer(sixColumns(link.indexInRoute + 1), 6);
    out.integer(link.activeFlag, 2);
    out.integer(net.routes[static_cast<std::size_t>(link.route)].code, 10);
    out.integer(link.points, 6);
    out.endLine();
    int onLine = 0;
    walkLink(link, [&](const Position& p) {
      out.integer(p.lon, 8);
      out.integer(p.lat, 8);
      if (++onLine == 5) {
        out.endLine();
        onLine = 0;
      }
    });
    if (onLine != 0) out.endLine();
  }
  return out.close();
}

struct PlanTotals {
  std::int64_t activeLinks = 0;
  std::int64_t activePoints = 0;
  std::int64_t trackFiles = 0;
  std::int64_t trackBytes = 0;
};

PlanTotals writePlan(const Network& net, bool datumBlock, const std::filesystem::path& path) {
  OutputFile out(path);
  PlanTotals t;
  std::vector<bool> opened(net.routes.size(), false);
  for (const Link& link : net.links) {
    if (link.activeFlag == 0) continue;
    auto r = static_cast<std::size_t>(link.route);
    const Route& route = net.routes[r];
    std::int64_t bytes = segmentHeaderBytes(route.titleLength) + kPointLineBytes * link.points;
    if (!opened[r]) {
      opened[r] = true;
      ++t.trackFiles;
      bytes += kFileHeaderBytes + (datumBlock ? kDatumBlockBytes : 0);
    } else {
      bytes += kSegmentSeparatorBytes;
    }
    ++t.activeLinks;
    t.activePoints += link.points;
    t.trackBytes += bytes;
    out.text(decimal(bytes));
    out.text(" ");
    out.text(route.trackFileName);
    out.text("\n");  // the plan is read by the benchmark tools only: plain LF lines
  }
  out.close();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    Options o = parseOptions(argc, argv);
    std::filesystem::path dir(o.outDir);
    std::filesystem::create_directories(dir);
    Network net = buildNetwork(o);
    std::int64_t ledgerBytes = writeLedger(net, dir / o.ledgerName);
    std::int64_t nodeLinkBytes = writeNodeLink(net, dir / o.roadsName);
    // The converter leaves the datum block out when the node-link file's name holds "2K"; the
    // name it is given is expected to end in the name written here.
    bool datumBlock = o.roadsName.find("2K") == std::string::npos;
    PlanTotals t = writePlan(net, datumBlock, dir / o.planName);

    std::int64_t listed = 0;
    for (const Route& r : net.routes) listed += r.listed ? 1 : 0;
    std::string summary;
    auto put = [&](std::string_view key, std::int64_t v) {
      summary += std::string(key) + " " + decimal(v) + "\n";
    };
    put("seed", static_cast<std::int64_t>(o.seed));
    put("ledger_bytes", ledgerBytes);
    put("node_link_bytes", nodeLinkBytes);
    put("ledger_routes", listed);
    put("unlisted_codes", static_cast<std::int64_t>(net.routes.size()) - listed);
    put("nodes", static_cast<std::int64_t>(net.nodes.size()));
    put("links", static_cast<std::int64_t>(net.links.size()));
    put("points", net.points);
    put("active_links", t.activeLinks);
    put("active_points", t.activePoints);
    put("track_files", t.trackFiles);
    put("track_bytes", t.trackBytes);
    put("datum_block", datumBlock ? 1 : 0);
    OutputFile s(dir / "summary.txt");
    s.text(summary);
    s.close();
    std::fputs(summary.c_str(), stdout);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "gen_network: %s\n", e.what());
    return 1;
  }
}
