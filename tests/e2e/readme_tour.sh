#!/bin/sh
# The README's tour, run as a reader runs it: every shell block from "A first run" to the
# Shift-JIS console, in turn, in one shell, in a home of its own (the tour installs into
# ~/.local and works in ~/roadtrk-tour), from the top of the repository. Each block must end with
# status 0; then what the tour says it makes is there. The build folder the tour names
# (build/default) is the one under test.
#   readme_tour.sh SOURCE_DIR BUILD_DIR
set -eu
source_dir=$1
build_dir=$2
. "$source_dir/tests/support/needs.sh"
needs iconv libc-bin
end_if_missing

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The blocks of the tour's sections, each followed by a line that names it if it fails.
awk -v build="$build_dir" '
  /^## A first run/ { on = 1 }
  /^## Exit status/ { on = 0 }
  on && /^```sh$/ { inblock = 1; n++; next }
  inblock && /^```$/ { inblock = 0; printf "echo \"== block %d done\"\n", n; next }
  inblock {
    gsub(/\$top\/build\/default/, "@build@"); gsub("build/default", "@build@")
    gsub("@build@", build); print
  }
' "$source_dir/README.md" > "$work/tour.sh"
blocks=$(grep -c '^echo "== block' "$work/tour.sh")
[ "$blocks" -ge 5 ] || { echo "only $blocks shell blocks found in the README's tour" >&2; exit 1; }

mkdir "$work/home"
if ! (cd "$source_dir" && HOME=$work/home LC_ALL=C.UTF-8 PATH=$work/home/.local/bin:$PATH \
      bash -e "$work/tour.sh") > "$work/log" 2>&1; then
  echo "the README's tour failed after: $(grep '^== block' "$work/log" | tail -n 1)" >&2
  tail -n 20 "$work/log" >&2
  exit 1
fi
[ "$(grep -c '^== block' "$work/log")" -eq "$blocks" ] ||
  { echo "the tour stopped before its last block" >&2; exit 1; }

tour=$work/home/roadtrk-tour
for f in 00020国道20号甲州街道.trk roads.gpx roads.geojson roads.kml roads.svg roads.html \
         roads.gpkg roads.fgb roads.shp roads.dbf roads.cpg routes/00020国道20号甲州街道.gpx \
         tracks/00020国道20号甲州街道.trk; do
  [ -s "$tour/$f" ] || { echo "the tour made no $f" >&2; exit 1; }
done
echo "the README's tour: $blocks blocks, each with status 0"
