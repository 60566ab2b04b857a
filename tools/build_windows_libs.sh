#!/usr/bin/env bash
# The libraries roadtrk-export links on Windows (PROJ, libtiff, libxml2, SQLite), cross-built
# statically with the project's MinGW-w64 tool chain from Debian's source packages, into PREFIX
# (default build/windows-libs). zlib is Debian's libz-mingw-w64-dev; RapidJSON's headers are
# copied from Debian's rapidjson-dev, since `-isystem /usr/include` would bring glibc's headers into
# the cross build.
#
# The source versions are those of the native build's -dev packages, so that both programs link
# the same library code. A stamp in PREFIX records the tool chain, zlib and those versions; while
# it matches, nothing is built again. PROJ's installed CMake files hold absolute paths: the prefix
# cannot be moved once built.
#
# The sources come through `apt-get source` with a source list of this script's own, made at run
# time from the system's own Debian entries (their Types: deb made Types: deb-src), and lists and a
# cache of its own: the system's apt configuration and state are left as they are.
#
# Usage: tools/build_windows_libs.sh [PREFIX] (JOBS in the environment, default 2). Reads no input.
set -euo pipefail
exec </dev/null

root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-$root/build/windows-libs}
mkdir -p "$prefix"
prefix=$(cd "$prefix" && pwd)
work=$root/build/windows-libs-work
jobs=${JOBS:-2}
toolchain=$root/cmake/mingw-w64-x86_64.cmake
host=x86_64-w64-mingw32
cc=$host-gcc-posix

# The source package and version behind a native binary package.
source_of() { dpkg-query -W -f '${source:Package}=${source:Version}' "$1"; }
proj_src=$(source_of libproj-dev)
tiff_src=$(source_of libtiff-dev)
xml_src=$(source_of libxml2-dev)
sqlite_src=$(source_of libsqlite3-dev)

stamp_text() {
  printf 'compiler %s\n' "$($cc -dumpfullversion) $(dpkg-query -W -f '${Version}' \
    gcc-mingw-w64-x86-64-posix) $(dpkg-query -W -f '${Version}' mingw-w64-x86-64-dev)"
  printf 'zlib %s\n' "$(dpkg-query -W -f '${Version}' libz-mingw-w64-dev)"
  printf 'rapidjson %s\n' "$(dpkg-query -W -f '${Version}' rapidjson-dev)"
  printf 'source %s\n' "$proj_src" "$tiff_src" "$xml_src" "$sqlite_src"
  printf 'script %s\n' "$(cat "$0" "$toolchain" | sha256sum | cut -d' ' -f1)"
  printf 'prefix %s\n' "$prefix"
}
stamp=$prefix/stamp.txt
if [ -f "$stamp" ] && [ "$(stamp_text)" = "$(cat "$stamp")" ]; then
  echo "== Windows libraries in $prefix are up to date"
  exit 0
fi
echo "== building the Windows libraries into $prefix"
rm -rf "$work" "$prefix"
mkdir -p "$work/sources" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" \
  "$work/apt/parts" "$prefix"

# The private source list: every deb822 stanza of the system's own with Types: deb becomes one of
# Types: deb-src; its URIs, suites, components and keys are the system's, read here.
list=$work/apt/sources.sources
: >"$list"
for file in /etc/apt/sources.list.d/*.sources; do
  [ -f "$file" ] || continue
  awk 'BEGIN { RS = ""; ORS = "\n\n" }
       /(^|\n)Types:[^\n]*(^|[ \t])deb([ \t]|\n|$)/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' "$file" >>"$list"
done
# One-line entries of sources.list, where the system has them.
if [ -f /etc/apt/sources.list ]; then
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$work/apt/parts/system.list"
fi
if ! grep -q 'deb-src' "$list" "$work/apt/parts/system.list" 2>/dev/null; then
  echo "build_windows_libs: the system names no Debian source of type deb to take sources from" >&2
  exit 1
fi
mv "$list" "$work/apt/parts/system.sources"
apt_options=(-o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$work/apt/parts"
  -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache=" -o "APT::Sandbox::User=root")
apt-get "${apt_options[@]}" -q update
(cd "$work/sources" && apt-get "${apt_options[@]}" -q source "$proj_src" "$tiff_src" "$xml_src" \
  "$sqlite_src")
source_dir() { find "$work/sources" -mindepth 1 -maxdepth 1 -type d -name "$1-*" | head -n 1; }

cmake_build() {  # NAME SOURCE OPTION...
  local name=$1 src=$2
  shift 2
  cmake -S "$src" -B "$work/build-$name" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$work/$name.log"
  cmake --build "$work/build-$name" -j "$jobs" >>"$work/$name.log"
  cmake --install "$work/build-$name" >>"$work/$name.log"
}

# SQLite: the amalgamation, made by the source's own configure (with tclsh) on this machine, then
# compiled for Windows. The export opens PROJ's database only: no extension loading.
echo "== SQLite ($sqlite_src)"
sqlite=$(source_dir sqlite3)
mkdir -p "$work/build-sqlite"
(cd "$work/build-sqlite" && "$sqlite/configure" --disable-tcl >"$work/sqlite.log" 2>&1 &&
  make sqlite3.c >>"$work/sqlite.log" 2>&1)
mkdir -p "$prefix/include" "$prefix/lib"
$cc -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DEFAULT_FOREIGN_KEYS=0 \
  -c "$work/build-sqlite/sqlite3.c" -o "$work/build-sqlite/sqlite3.o"
$host-ar rcs "$prefix/lib/libsqlite3.a" "$work/build-sqlite/sqlite3.o"
cp "$work/build-sqlite/sqlite3.h" "$work/build-sqlite/sqlite3ext.h" "$prefix/include/"

# libtiff with zlib only (the grids are Deflate with predictor 3).
echo "== libtiff ($tiff_src)"
cmake_build tiff "$(source_dir tiff)" -Dzlib=ON -Djpeg=OFF -Dold-jpeg=OFF -Djbig=OFF -Dlerc=OFF \
  -Dlzma=OFF -Dzstd=OFF -Dwebp=OFF -Dlibdeflate=OFF -Dpixarlog=OFF -Dcxx=OFF -Dtiff-tools=OFF \
  -Dtiff-tests=OFF -Dtiff-contrib=OFF -Dtiff-docs=OFF

# libxml2 with its writer and little else.
echo "== libxml2 ($xml_src)"
cmake_build libxml2 "$(source_dir libxml2)" -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_ICU=OFF \
  -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF -DLIBXML2_WITH_PYTHON=OFF \
  -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF -DLIBXML2_WITH_MODULES=OFF \
  -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_LEGACY=OFF

# PROJ with TIFF, without curl, the network, its programs and tests. proj.db is made at build
# time by the build machine's sqlite3.
echo "== PROJ ($proj_src)"
cmake_build proj "$(source_dir proj)" -DENABLE_TIFF=ON -DENABLE_CURL=OFF -DBUILD_TESTING=OFF \
  -DBUILD_APPS=OFF -DBUILD_CCT=OFF -DBUILD_CS2CS=OFF -DBUILD_GEOD=OFF -DBUILD_GIE=OFF \
  -DBUILD_PROJ=OFF -DBUILD_PROJINFO=OFF -DBUILD_PROJSYNC=OFF -DEXE_SQLITE3=/usr/bin/sqlite3 \
  -DSQLITE3_INCLUDE_DIR="$prefix/include" -DSQLITE3_LIBRARY="$prefix/lib/libsqlite3.a" \
  -DTIFF_INCLUDE_DIR="$prefix/include" -DTIFF_LIBRARY="$prefix/lib/libtiff.a"

# RapidJSON: headers only.
cp -r /usr/include/rapidjson "$prefix/include/"

# The licences of what is linked, for the Windows package.
mkdir -p "$prefix/licenses"
for pair in "proj:proj" "tiff:libtiff" "libxml2:libxml2" "sqlite3:sqlite"; do
  src=$(source_dir "${pair%%:*}")
  cp "$src/debian/copyright" "$prefix/licenses/${pair#*:}.txt"
done
cp /usr/share/doc/libz-mingw-w64-dev/copyright "$prefix/licenses/zlib.txt"

stamp_text >"$stamp"
rm -rf "$work"
echo "== Windows libraries built into $prefix"
