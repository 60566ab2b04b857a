// The fault drivers' log of the calls a run made through the seam, one line a call:
// "KIND<TAB>REFUSED_WITH SHORTENED SIZE<TAB>FILE".
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace faults {

struct CallLine {
  std::string call;
  int refusedWith = 0;
  bool shortened = false;
  std::size_t size = 0;  // bytes asked
  std::string file;  // the last part of the name: a file of the run directory, or CONIN$, CONOUT$
};

inline std::string lastPart(const std::string& name) {
  std::size_t at = name.find_last_of("/\\");
  return at == std::string::npos ? name : name.substr(at + 1);
}

inline std::vector<CallLine> readCallLog(const std::string& text) {
  std::vector<CallLine> calls;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    CallLine c;
    int shortened = 0;
    std::getline(fields, c.call, '\t');
    fields >> c.refusedWith >> shortened >> c.size;
    fields.get();
    std::getline(fields, c.file);
    c.shortened = shortened != 0;
    c.file = lastPart(c.file);
    calls.push_back(c);
  }
  return calls;
}

}  // namespace faults
