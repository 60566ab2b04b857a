// A whole conversion of an arbitrary ledger and node-link file pair. The input is the ledger's
// bytes, a separator line "\n=====\n", then the node-link file's bytes; a node-link file whose name
// holds "2K" is used when the input's first byte is odd.
#include <cstring>
#include <string>
#include <string_view>

#include "app/run_driver.h"
#include "fuzz/fuzz_support.h"
#include "recordio/run_end.h"

namespace {

void setName(roadtrk::GivenName& given, std::string_view name) {
  std::memcpy(given.bytes.data(), name.data(), name.size());
  given.size = name.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzzing::setUp();
  fuzzing::clearScratch();
  std::string_view all(reinterpret_cast<const char*>(data), size);
  constexpr std::string_view kSeparator = "\n=====\n";
  std::size_t cut = all.find(kSeparator);
  std::string_view ledger = all.substr(0, cut);
  std::string_view roads =
      cut == std::string_view::npos ? std::string_view() : all.substr(cut + kSeparator.size());
  const char* roadsName = size > 0 && (data[0] & 1) != 0 ? "roads2K.txt" : "roads.txt";
  fuzzing::writeScratchFile("ledger.txt", reinterpret_cast<const std::uint8_t*>(ledger.data()),
                            ledger.size());
  fuzzing::writeScratchFile(roadsName, reinterpret_cast<const std::uint8_t*>(roads.data()),
                            roads.size());
  // A fresh run is a fresh state.
  roadtrk::RunState& run = fuzzing::freshRun<roadtrk::RunState>();
  const std::string& folder = fuzzing::scratchFolder();
  setName(run.ledgerName, folder + "/ledger.txt");
  setName(run.nodeLinkName, folder + "/" + roadsName);
  setName(run.tracks.folder, folder);
  roadtrk::runToEnd(run.io, [&] {
    roadtrk::runConversion(run, roadtrk::NamesFrom::given);
    return roadtrk::ExitStatus::success;
  });
  return 0;
}
