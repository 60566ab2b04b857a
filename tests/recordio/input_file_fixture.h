// Test fixture of the record reader: the bytes of an input file are written to a fresh temporary
// file, which is connected to unit 10 the way the program connects its input files.
#pragma once

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "recordio/records.h"
#include "recordio/units.h"

namespace roadtrk::readtest {

inline constexpr std::int32_t kUnit = 10;

// What an integer target holds before a read, so that a target the read leaves alone shows.
inline constexpr std::int32_t kUntouched = -999;

template <std::size_t N>
std::string text(const CharField<N>& field) {
  return std::string(field.data(), N);
}

inline std::string padded(std::string s, std::size_t size) {
  s.resize(size, ' ');
  return s;
}

// Read sizes that make records straddle the blocks the reader gets from the system; 0 stands for
// the normal read size.
inline constexpr std::size_t kReadSizes[] = {1, 2, 3, 7, 0};

inline std::string readSizeName(std::size_t size) {
  return size == 0 ? std::string("DefaultReads") : "Reads" + std::to_string(size);
}

// `s` as a POSIX extended regular expression that matches exactly `s`.
inline std::string quoteRegex(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (std::string_view(".[]()*+?{}|^$\\").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

class InputFileTest : public ::testing::Test {
 protected:
  // The run's record layer, as the program's run object holds it.
  // On the heap: held in place, its blocks would put the fixture's other base classes megabytes
  // away, farther than the sanitizer's check of their dynamic type allows.
  std::unique_ptr<RecordIo> ioOwned_ = std::make_unique<RecordIo>();
  RecordIo& io = *ioOwned_;

  InputFileTest() {
    static int files = 0;
#ifdef _WIN32
    // A death test's child is a new run of the test program here: named after the test, its file
    // is the parent's.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string id = std::string(test->test_suite_name()) + "." + test->name();
    for (char& c : id) {
      if (c == '/') c = '_';
    }
#else
    std::string id = std::to_string(::getpid());
#endif
    path_ = ::testing::TempDir() + "roadtrk_reader_" + id + "_" + std::to_string(++files) + ".txt";
  }

  void TearDown() override {
    closeUnit(io, kUnit);
    setInputReadSizeForTesting(io, 0);
    std::remove(path_.c_str());
  }

  // Makes `bytes` the whole content of the input file, without connecting it. A unit still
  // connected to it is closed first: while it is open, no one else may write it (on Windows).
  void write(std::string_view bytes) {
    closeUnit(io, kUnit);
    std::FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path_;
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    ASSERT_EQ(std::fclose(f), 0);
  }

  // Connects unit 10 to the input file (a unit already connected is closed first).
  void connect() {
    openUnit(io, kUnit, path_.data(), path_.size(), OpenMode::existingFile);
  }

  void open(std::string_view bytes) {
    write(bytes);
    connect();
  }

  // The diagnostic line of failure `number` on unit 10, as a death test's regular expression.
  std::string diagnostic(int number, std::string_view text) const {
    return quoteRegex("roadtrk: severe (" + std::to_string(number) + "): " + std::string(text) +
                      ", unit 10, file " + path_ + "\n");
  }

  const std::string& path() const {
    return path_;
  }

 private:
  std::string path_;
};

}  // namespace roadtrk::readtest
