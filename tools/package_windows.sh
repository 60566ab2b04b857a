#!/usr/bin/env bash
# The Windows package build/package/roadtrk-VERSION-windows-x64.zip: roadtrk.exe and
# roadtrk-export.exe (the windows preset's, stripped) with GSI's grids beside them, the README and
# the manual pages as text, and the notices of everything linked into the programs and the page
# (PROJ, libtiff, libxml2, SQLite, zlib, the MinGW-w64 runtime and GCC's, Leaflet, geojson-vt)
# with GSI's credit for the grids. Then checks the zip's contents, unpacks it into a folder with a blank and
# a Japanese name and converts and exports the sample data there under Wine, every format byte
# for byte as the native build.
# Usage: tools/package_windows.sh (after `make test-windows`'s builds; `make package-windows`).
set -euo pipefail
exec </dev/null
cd "$(dirname "$0")/.."
root=$(pwd)
version=$(sed -n 's/^project(roadtrk VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
name=roadtrk-$version-windows-x64
stage=$root/build/package/$name
zip=$root/build/package/$name.zip
libs=$root/build/windows-libs
rm -rf "$stage" "$zip"
mkdir -p "$stage/licenses"

for exe in roadtrk roadtrk-export; do
  x86_64-w64-mingw32-strip -o "$stage/$exe.exe" "build/windows/$exe.exe"
done
cp datum-grids/*.tif "$stage/"
cp datum-grids/README.md "$stage/datum-grids-README.txt"  # GSI's credit for the grids
cp README.md "$stage/README.txt"
for page in doc/roadtrk.1 doc/roadtrk-export.1; do
  MANWIDTH=80 mandoc -T utf8 "$page" | col -b >"$stage/$(basename "$page" .1).txt"
done
cp LICENSE "$stage/licenses/roadtrk.txt"
cp doc/copyright "$stage/licenses/roadtrk-debian-copyright.txt"
cp "$libs"/licenses/*.txt "$stage/licenses/"
cp /usr/share/doc/mingw-w64-common/copyright "$stage/licenses/mingw-w64-runtime.txt"
cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/gcc-runtime.txt" 2>/dev/null ||
  cp /usr/share/doc/gcc-mingw-w64-x86-64-posix/copyright "$stage/licenses/gcc-runtime.txt"
cp /usr/share/doc/libjs-leaflet/copyright "$stage/licenses/leaflet.txt"
cp tools/page-libs/node_modules/geojson-vt/LICENSE "$stage/licenses/geojson-vt.txt"
(cd "$root/build/package" && zip -q -r -X "$zip" "$name")
echo "== $zip"

# Its contents.
want="roadtrk.exe roadtrk-export.exe TKY2JGD.tif touhokutaiheiyouoki2011.tif README.txt
  roadtrk.txt roadtrk-export.txt datum-grids-README.txt licenses/proj.txt licenses/libtiff.txt
  licenses/libxml2.txt licenses/sqlite.txt licenses/zlib.txt licenses/mingw-w64-runtime.txt
  licenses/gcc-runtime.txt licenses/leaflet.txt licenses/geojson-vt.txt licenses/roadtrk.txt"
listing=$(unzip -Z1 "$zip")
for f in $want; do
  grep -qx "$name/$f" <<<"$listing" || { echo "package_windows: $f is not in the zip" >&2; exit 1; }
done

# The programs need no DLL but the system's own.
for exe in roadtrk roadtrk-export; do
  extra=$(x86_64-w64-mingw32-objdump -p "$stage/$exe.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' |
    grep -v -i -x -E 'kernel32\.dll|msvcrt\.dll|shell32\.dll|user32\.dll|advapi32\.dll|ole32\.dll' || true)
  [ -z "$extra" ] || { echo "package_windows: $exe.exe needs $extra" >&2; exit 1; }
done

# Unpacked where a user might put it, and run under Wine on the sample data.
try=$(mktemp -d)
trap 'rm -rf "$try"' EXIT
place="$try/Program Files/道路 roadtrk"
mkdir -p "$place"
unzip -q "$zip" -d "$place"
bin="$place/$name"
export WINEPREFIX=$root/build/windows/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
export LC_ALL=ja_JP.UTF-8
mkdir "$try/w" "$try/n"
for side in w n; do cp samples/ledger.txt samples/roads.txt "$try/$side/"; done
(cd "$try/w" && env -u DISPLAY wine "$bin/roadtrk.exe" --shift-jis ledger.txt roads.txt >/dev/null)
(cd "$try/n" && LC_ALL=C "$root/build/default/roadtrk" --shift-jis ledger.txt roads.txt >/dev/null)
i=0
for t in "$try/n"/*.trk; do i=$((i + 1)); cp "$t" "$try/n/t$i.trk"; done
[ "$i" -gt 0 ] || { echo "package_windows: the native run made no track file" >&2; exit 1; }
w=$(ls "$try/w"/*.trk | wc -l)
[ "$w" = "$i" ] || { echo "package_windows: roadtrk.exe made $w track files, not $i" >&2; exit 1; }
for f in gpx geojson kml svg html; do
  (cd "$try/n" && "$root/build/default/roadtrk-export" -f $f -o n.$f t*.trk 2>/dev/null)
  (cd "$try/n" && env -u DISPLAY wine "$bin/roadtrk-export.exe" --datum-shift=grid -f $f -o w.$f \
    $(ls t*.trk) 2>/dev/null)
  cmp "$try/n/n.$f" "$try/n/w.$f" || { echo "package_windows: $f differs" >&2; exit 1; }
done
echo "== the zip's programs convert and export the sample data under Wine as the native build"
