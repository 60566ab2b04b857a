#!/usr/bin/env bash
# Tries the Debian package the way a user gets it: builds it (make package), installs it into this
# machine with dpkg -i, converts the sample data with the installed roadtrk found on PATH in a
# scratch folder, exports the track files with the installed roadtrk-export, finds the manual
# pages with man -w (when man-db is there), and removes the package again (dpkg -r roadtrk), also
# when a step fails.
#
# Usage, as root, from anywhere: bash tools/check_package.sh   (CI runs it after make test)
# A roadtrk package installed before is replaced, and removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

say() { printf '== %s\n' "$*"; }
fail() {
  printf 'check_package: %s\n' "$*" >&2
  exit 1
}

rm -f build/package/roadtrk_*.deb  # a package of an earlier version would be a second one
make package
debs=("$root"/build/package/roadtrk_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one roadtrk_*_amd64.deb in build/package"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
case $(basename "$deb") in
  "roadtrk_${version}_amd64.deb") ;;
  *) fail "$(basename "$deb"): the name does not match the package's version $version" ;;
esac
# The libraries roadtrk-export opens at run time, which no tool finds in its binary: PROJ's
# package among the dependencies, GDAL's recommended (only its GDAL formats load it).
depends=$(dpkg-deb -f "$deb" Depends)
recommends=$(dpkg-deb -f "$deb" Recommends)
[[ $depends == *libproj[0-9]* ]] || fail "Depends ($depends) names no libproj package"
[[ $recommends == *libgdal[0-9]* ]] || fail "Recommends ($recommends) names no libgdal package"

# Whether the roadtrk package is installed (no pipe into grep -q: with pipefail, a writer cut
# short by it would count as a failure).
installed() {
  local state
  state=$(dpkg-query -W -f '${Status}' roadtrk 2> /dev/null) || return 1
  [ "$state" = "install ok installed" ]
}

scratch=$(mktemp -d)
cleanup() {
  local status=$?
  if installed; then
    say "dpkg -r roadtrk"
    dpkg -r roadtrk > /dev/null || status=1
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap cleanup EXIT

if installed; then
  say "a roadtrk package is installed already: it is replaced, and removed at the end"
fi
say "dpkg -i $(basename "$deb")"
dpkg -i "$deb"
files=$(dpkg -L roadtrk)
grep -qx /usr/bin/roadtrk <<< "$files" || fail "the package installs no /usr/bin/roadtrk"

program=$(command -v roadtrk) || fail "roadtrk is not on PATH after dpkg -i"
[ "$(readlink -f "$program")" = /usr/bin/roadtrk ] ||
  fail "roadtrk on PATH is $program, not the installed /usr/bin/roadtrk"

say "the sample data, converted by $program in $scratch"
cp samples/ledger.txt samples/roads.txt "$scratch/"
status=0
(cd "$scratch" && printf '%s\n%s\n' ledger.txt roads.txt | roadtrk > console.txt 2> errors.txt) ||
  status=$?
if [ "$status" -ne 0 ]; then
  cat "$scratch/errors.txt" >&2
  fail "roadtrk ended with status $status"
fi
[ ! -s "$scratch/errors.txt" ] || { cat "$scratch/errors.txt" >&2; fail "roadtrk wrote to standard error"; }
grep -q '^MAX SEQ OF NODE:' "$scratch/console.txt" || fail "no MAX SEQ OF NODE: line on the console"
tracks=0
for f in "$scratch"/*.trk; do
  [ -f "$f" ] || continue
  [ "$(sed -n 2p "$f")" = $'I  PCX5 2.09\r' ] || fail "$f: no PCX5 file header"
  grep -q '^T  N' "$f" || fail "$f: no track point"
  tracks=$((tracks + 1))
done
[ "$tracks" -gt 0 ] || fail "no track file appeared"
say "exit status 0, $tracks track files"

grep -qx /usr/bin/roadtrk-export <<< "$files" || fail "the package installs no /usr/bin/roadtrk-export"
exporter=$(command -v roadtrk-export) || fail "roadtrk-export is not on PATH after dpkg -i"
[ "$(readlink -f "$exporter")" = /usr/bin/roadtrk-export ] ||
  fail "roadtrk-export on PATH is $exporter, not the installed /usr/bin/roadtrk-export"
for f in /usr/share/roadtrk/TKY2JGD.tif /usr/share/roadtrk/touhokutaiheiyouoki2011.tif \
  /usr/share/doc/roadtrk/copyright /usr/share/doc/roadtrk/LICENSE; do
  grep -qx "$f" <<< "$files" || fail "the package installs no $f"
done
grep -q 'Geospatial Information Authority of Japan' /usr/share/doc/roadtrk/copyright ||
  fail "the copyright file does not credit GSI"
grep -qx 'License: Expat' /usr/share/doc/roadtrk/copyright ||
  fail "the copyright file does not give the programs' licence (Expat)"
grep -qx 'License: ISC' /usr/share/doc/roadtrk/copyright ||
  fail "the copyright file does not give the licence of geojson-vt, which the page embeds (ISC)"
grep -qx 'MIT License' /usr/share/doc/roadtrk/LICENSE || fail "the LICENSE file is not MIT's"
for program in roadtrk roadtrk-export; do
  "$program" --version | grep -q 'License: MIT' || fail "$program --version does not name the licence"
done
say "the track files, exported by $exporter to GPX"
(cd "$scratch" && roadtrk-export -o tracks.gpx ./*.trk 2> export-errors.txt) ||
  { cat "$scratch/export-errors.txt" >&2; fail "roadtrk-export failed"; }
grep -q "<desc>Datum: Tokyo datum to JGD2011 by GSI's TKY2JGD grid" "$scratch/tracks.gpx" ||
  fail "the installed roadtrk-export does not take the installed grids"
exported=$(grep -c '<trk>' "$scratch/tracks.gpx" || true)
[ "$exported" -eq "$tracks" ] || fail "tracks.gpx holds $exported tracks, not $tracks"
say "exit status 0, $exported tracks in tracks.gpx"

for page in roadtrk roadtrk-export; do
  if grep -q "/man1/$page\.1" <<< "$files"; then
    if command -v man > /dev/null 2>&1; then
      found=$(man -w "$page") || fail "man -w $page finds no page"
      case $found in
        /usr/share/man/man1/"$page".1*) say "man -w $page: $found" ;;
        *) fail "man -w $page gives $found, not the installed page" ;;
      esac
    else
      say "man -w $page: not tried (no man-db)"
    fi
  else
    # Debian's minimal images can keep dpkg from unpacking manual pages (path-exclude).
    grep -qs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/* ||
      fail "the manual page $page.1 was not installed"
    say "man -w $page: not tried (dpkg excludes /usr/share/man on this machine)"
  fi
done
