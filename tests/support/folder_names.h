// The names a folder holds, for tests that check what a run left behind (a temporary file, a
// side file, a document that must not appear).
#pragma once

#include <dirent.h>

#include <set>
#include <string>

namespace testfolder {

// Every name in the folder but "." and ".."; none when the folder cannot be opened.
inline std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = opendir(folder.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

}  // namespace testfolder
