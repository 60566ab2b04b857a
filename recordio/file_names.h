// File names as the program holds them: blank-padded fixed-length fields.
#pragma once

#include <cstddef>
#include <string_view>

namespace roadtrk {

// The name a field stands for: its bytes without leading blanks and without trailing blanks and
// NUL bytes. "  data.txt   " -> "data.txt".
std::string_view trimFileName(const char* field, std::size_t size);

// Joins a relative name to a directory and resolves ".", ".." and repeated slashes as text, with
// no look at the file system: ("/home/u", "a//b/../c") -> "/home/u/a/c". A name starting with "/"
// is already absolute. A trailing slash, or an empty name, leaves a trailing slash. Returns the
// length of the result; when it is greater than `capacity`, `out` holds only its first bytes.
std::size_t joinPathText(std::string_view directory, std::string_view name, char* out,
                         std::size_t capacity);

}  // namespace roadtrk
