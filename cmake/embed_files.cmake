# Writes OUTPUT, a C++ header that holds each file of INPUTS (NAME=PATH items parted by |) as
# `inline constexpr char NAME[]`, a character array without a trailing zero, and NAME_size.
# Run as a script (cmake -P) at build time, so that the header follows the installed files.
set(header "// Made at build time by cmake/embed_files.cmake; not to be edited.\n#pragma once\n\n#include <cstddef>\n\nnamespace trkexport::assets {\n")
string(REPLACE "|" ";" INPUTS "${INPUTS}")
foreach(item IN LISTS INPUTS)
  string(REGEX MATCH "^([A-Za-z_0-9]+)=(.*)$" matched "${item}")
  set(name "${CMAKE_MATCH_1}")
  set(path "${CMAKE_MATCH_2}")
  file(READ "${path}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${bytes}")
  string(REGEX REPLACE "(([^,]*,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND header "\n// ${path}\ninline constexpr char ${name}[] = {\n${bytes}};\n"
         "inline constexpr std::size_t ${name}_size = ${size};\n")
endforeach()
string(APPEND header "\n}  // namespace trkexport::assets\n")
file(WRITE "${OUTPUT}.tmp" "${header}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
