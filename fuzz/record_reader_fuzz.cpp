// Arbitrary bytes as the content of a unit, read with the program's fixed-column layouts and
// value lists in an order taken from the input: its first byte says how many of the following
// bytes are the order, and the rest is the content. Reading goes on until the end of the input
// or a failure. The same reads are done twice: by the program's statements, which take whole
// records where they can, and by statements taking one target at a time; both must leave the
// same values, statuses and end.
#include <algorithm>
#include <array>
#include <string>
#include <tuple>

#include "fuzz/fuzz_support.h"
#include "recordio/records.h"
#include "recordio/run_end.h"
#include "recordio/units.h"

namespace {

using namespace roadtrk;

constexpr Layout LedgerRecord = layout(A(3), I(10), I(3), I(2), A(24), A(22), A(16));
constexpr Layout NodeRecord = layout(A(3), I(6), I(6), 2 * I(8), I(2), I(10), I(3), I(2), 2 * I(6));
constexpr Layout LinkRecord = layout(A(3), 4 * I(6), I(6), I(2), I(10), I(6));
constexpr Layout PointLine = layout(5 * group(I(8), I(8)));
constexpr Layout FileNameLine = layout(A(40));

CharField<120> line;
CharField<40> name;
CharField<24> seg1;
CharField<22> seg2;
CharField<16> seg3;
std::array<std::int32_t, 1010> v;

// A statement as the program writes it, or (`single`) taking its targets one at a time.
template <const Layout& L, class... Targets>
ReadStatus read(RecordIo& io, bool single, OnEndOfFile eof, Targets&... targets) {
  if (!single) return readFields<L>(io, 10, eof, targets...);
  FieldStatement statement(io, 10, L, eof);
  (statement.next(targets) && ...);
  return statement.status();
}

// One statement; false once the input has ended.
bool readOne(RecordIo& io, std::uint8_t op, bool single) {
  OnEndOfFile eof = (op & 0x80) != 0 ? OnEndOfFile::fail : OnEndOfFile::branch;
  ReadStatus s = ReadStatus::done;
  switch (op % 7) {
    case 0:
      s = read<LedgerRecord>(io, single, eof, line, v[0], v[1], v[2], seg1, seg2, seg3);
      break;
    case 1:
      s = read<NodeRecord>(io, single, eof, line, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7],
                           v[8], v[9]);
      break;
    case 2:
      s = read<LinkRecord>(io, single, eof, line, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]);
      break;
    case 3: {
      // n points, n from the op: 0 to 15 points, or a negative count.
      int n = (op >> 3) % 16 - 1;
      if (single) {
        FieldStatement points(io, 10, PointLine, eof);
        for (int i = 0; i < 2 * n && points.next(v[static_cast<std::size_t>(i)]); ++i) {
        }
        s = points.status();
      } else {
        s = readFieldsEach<PointLine>(io, 10, eof, n, [](std::int32_t i) {
          const auto k = static_cast<std::size_t>(2 * i);
          return std::tie(v[k - 2], v[k - 1]);
        });
      }
      break;
    }
    case 4:
      s = readValues(io, 10, eof, line);
      break;
    case 5:
      s = readValues(io, 10, eof, v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
      break;
    case 6:
      s = read<FileNameLine>(io, single, eof, name);
      break;
  }
  return s == ReadStatus::done;
}

template <std::size_t N>
void note(std::string& transcript, const CharField<N>& field) {
  transcript.append(field.data(), N);
}

// Every read of the order on a fresh unit; what the targets hold after each, and how it ended.
std::string readAll(const std::uint8_t* order, std::size_t orderSize, bool single,
                    std::size_t readSize) {
  std::string transcript;
  RecordIo& io = fuzzing::freshRun<RecordIo>();
  setInputReadSizeForTesting(io, readSize);
  line.fill('#');
  name.fill('#');
  seg1.fill('#');
  seg2.fill('#');
  seg3.fill('#');
  v.fill(-7);
  const ExitStatus status = runToEnd(io, [&] {
    CharField<8> unitName;
    unitName.fill(' ');
    std::copy_n("unit.txt", 8, unitName.begin());
    openUnit(io, 10, unitName, OpenMode::existingFile, NameRule::anyPath, fuzzing::scratchFolder());
    for (std::size_t i = 0; i < 4096; ++i) {
      const bool more = readOne(io, orderSize == 0 ? 0 : order[i % orderSize], single);
      transcript += more ? 'd' : 'e';
      transcript.append(reinterpret_cast<const char*>(v.data()), 40 * sizeof v[0]);
      note(transcript, line);
      note(transcript, name);
      note(transcript, seg1);
      note(transcript, seg2);
      note(transcript, seg3);
      if (!more) break;
    }
    closeUnit(io, 10);
    return ExitStatus::success;
  });
  if (status != ExitStatus::success) {
    transcript += "ended " + std::to_string(static_cast<int>(status));
  }
  return transcript;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::setUp();
  if (size == 0) return 0;
  std::size_t orderSize = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
  const std::uint8_t* order = data + 1;
  fuzzing::writeScratchFile("unit.txt", data + 1 + orderSize, size - 1 - orderSize);
  // Small system reads make records straddle blocks.
  const std::size_t readSize = orderSize == 0 ? 0 : order[0] % 2 == 0 ? 0 : order[0] % 61 + 1;
  const std::string whole = readAll(order, orderSize, false, readSize);
  const std::string single = readAll(order, orderSize, true, readSize);
  if (whole != single) __builtin_trap();
  return 0;
}
