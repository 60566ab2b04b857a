// io_floor: the file work of a conversion and nothing else, to time against roadtrk.
//
//   io_floor PLAN INPUT...        (run in an empty directory, like roadtrk)
//
// PLAN is the plan that gen_network writes: one line "<bytes> <track file name>" per active link,
// in the order of the node-link file. io_floor reads every INPUT (the node-link file, and the
// ledger if given) in large blocks and throws the bytes away; then, for every line of the plan,
// it opens the track file in the current directory (created new, failing if it exists, on the
// first line that names it; opened for appending on later ones), writes that many bytes in one
// write and closes the file again, as roadtrk does once per active link. There is no parsing of
// the input and no editing of text, so its wall time is the least that a conversion can take.
// On success it prints one line of counts.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what, int error) {
  std::fprintf(stderr, "io_floor: %s: %s\n", what.c_str(), std::strerror(error));
  std::exit(1);
}

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "io_floor: %s\n", what.c_str());
  std::exit(1);
}

int openFile(const char* name, int flags) {
  int fd;
  do {
    fd = ::open(name, flags | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Reads a whole file and hands its bytes to `take` block by block; returns the byte count.
template <typename Take>
std::int64_t readBlocks(const char* name, std::vector<char>& block, Take&& take) {
  int fd = openFile(name, O_RDONLY);
  if (fd < 0) fail(std::string("cannot open ") + name, errno);
  std::int64_t total = 0;
  for (;;) {
    ssize_t n = ::read(fd, block.data(), block.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) fail(std::string("cannot read ") + name, errno);
    if (n == 0) break;
    take(std::string_view(block.data(), static_cast<std::size_t>(n)));
    total += n;
  }
  ::close(fd);
  return total;
}

struct Step {
  std::size_t file;  // index into the track file names
  std::size_t bytes;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: io_floor PLAN INPUT...\n");
    return 2;
  }
  std::vector<char> block(std::size_t{1} << 20);

  // The plan, whole, before any timing matters: it is small beside the input.
  std::string plan;
  readBlocks(argv[1], block, [&](std::string_view b) { plan.append(b); });
  std::vector<std::string> names;
  std::unordered_map<std::string, std::size_t> index;
  std::vector<Step> steps;
  std::size_t largest = 0;
  for (std::size_t at = 0; at < plan.size();) {
    std::size_t end = plan.find('\n', at);
    if (end == std::string::npos) end = plan.size();
    std::string_view line(plan.data() + at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    std::size_t bytes = 0;
    auto r = std::from_chars(line.data(), line.data() + line.size(), bytes);
    if (r.ec != std::errc() || r.ptr == line.data() + line.size() || *r.ptr != ' ')
      fail("malformed plan line: " + std::string(line));
    std::string name(r.ptr + 1, line.data() + line.size());
    auto [it, added] = index.try_emplace(name, names.size());
    if (added) names.push_back(name);
    steps.push_back({it->second, bytes});
    if (bytes > largest) largest = bytes;
  }

  // What is written does not matter; track point lines are what most of it would be.
  constexpr std::string_view kLine = "T  N35.6515556 E139.5000305\r\n";
  std::string data;
  while (data.size() < largest) data += kLine;

  std::int64_t inputBytes = 0;
  for (int i = 2; i < argc; ++i) inputBytes += readBlocks(argv[i], block, [](std::string_view) {});

  std::vector<bool> created(names.size(), false);
  std::int64_t written = 0;
  for (const Step& s : steps) {
    const char* name = names[s.file].c_str();
    int flags = O_WRONLY | (created[s.file] ? O_APPEND : O_CREAT | O_EXCL);
    int fd = openFile(name, flags);
    if (fd < 0) fail(std::string("cannot open ") + name, errno);
    created[s.file] = true;
    std::size_t done = 0;
    while (done < s.bytes) {  // one write, unless the system takes less
      ssize_t n = ::write(fd, data.data() + done, s.bytes - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) fail(std::string("cannot write ") + name, n < 0 ? errno : EIO);
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && errno != EINTR) fail(std::string("cannot close ") + name, errno);
    written += static_cast<std::int64_t>(s.bytes);
  }
  std::printf("io_floor: read %lld bytes, wrote %lld bytes in %zu segments to %zu files\n",
              static_cast<long long>(inputBytes), static_cast<long long>(written), steps.size(),
              names.size());
  return 0;
}
