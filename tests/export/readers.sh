#!/usr/bin/env bash
# Reads roadtrk-export's output of the sample data back with the programs people use for each
# format, and checks what they find against the track files.
#
#   readers.sh CHECK ROADTRK ROADTRK_EXPORT SOURCE_DIR
#
# CHECK is one of: gpx-schema ogr-gpx ogr-geojson ogr-kml gpsbabel-gpx gpsbabel-kml cs2cs svg.
set -euo pipefail
export LC_ALL=C

check=$1 roadtrk=$2 export_program=$3 source=$4
fail() {
  printf '%s: %s\n' "$check" "$*" >&2
  exit 1
}

# needs PROGRAM PACKAGE: the Debian package of each reader, named when it is missing.
needs() {
  command -v "$1" >/dev/null 2>&1 || fail "needs $1 (Debian package $2; make test installs it)"
}
case $check in
  gpx-schema | svg) needs xmllint libxml2-utils ;;&
  ogr-*) needs ogrinfo gdal-bin; needs ogr2ogr gdal-bin ;;
  gpsbabel-*) needs gpsbabel gpsbabel ;;
  cs2cs) needs cs2cs proj-bin ;;
  svg) needs rsvg-convert librsvg2-bin ;;
esac

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/samples/ledger.txt" "$source/samples/roads.txt" "$work/"
cd "$work"
printf '%s\n%s\n' ledger.txt roads.txt | "$roadtrk" >/dev/null
tracks=(*.trk)
[ ${#tracks[@]} -gt 0 ] || fail "roadtrk made no track files"

# What the track files hold: tracks, segments, segments of two points or more, points.
read -r want_tracks want_segments want_lines want_points < <(awk '
  FNR == 1 { files++; if (n >= 2) lines++; n = 0 }
  { sub(/\r$/, "") }
  /^H  .*\([0-9]+\)$/ { if (n >= 2) lines++; segs++; n = 0 }
  /^T / { n++; points++ }
  END { if (n >= 2) lines++; print files + 0, segs + 0, lines + 0, points + 0 }' "${tracks[@]}")

count() { grep -o "$1" "$2" | wc -l; }

case $check in
  gpx-schema)
    "$export_program" -o roads.gpx "${tracks[@]}"
    xmllint --noout --schema "$source/tests/export/gpx-1.1.xsd" roads.gpx
    ;;
  ogr-gpx)
    "$export_program" -o roads.gpx "${tracks[@]}"
    got_tracks=$(ogrinfo -ro -so roads.gpx tracks | awk '/^Feature Count:/ { print $3 }')
    got_points=$(ogrinfo -ro -so roads.gpx track_points | awk '/^Feature Count:/ { print $3 }')
    got_segments=$(ogrinfo -ro -q roads.gpx -dialect SQLite \
      -sql "SELECT COUNT(DISTINCT track_fid || '-' || track_seg_id) AS n FROM track_points" |
      awk '/n \(Integer\) =/ { print $4 }')
    [ "$got_tracks $got_segments $got_points" = "$want_tracks $want_segments $want_points" ] ||
      fail "ogrinfo finds $got_tracks tracks, $got_segments segments, $got_points points;" \
        "the track files hold $want_tracks, $want_segments, $want_points"
    ;;
  ogr-geojson | ogr-kml)
    format=${check#ogr-}
    "$export_program" -f "$format" -o "roads.$format" "${tracks[@]}"
    ogr2ogr -f CSV -lco GEOMETRY=AS_WKT features.csv "roads.$format"
    ogr2ogr -f CSV -lco GEOMETRY=AS_WKT -explodecollections lines.csv "roads.$format"
    got_tracks=$(($(wc -l <features.csv) - 1))
    got_lines=$(($(wc -l <lines.csv) - 1))
    got_points=$(awk -F'"' 'NR > 1 { n += gsub(/,/, ",", $2) + 1 } END { print n + 0 }' lines.csv)
    [ "$got_tracks $got_lines $got_points" = "$want_tracks $want_lines $want_points" ] ||
      fail "GDAL finds $got_tracks tracks, $got_lines lines, $got_points points;" \
        "the track files hold $want_tracks, $want_lines lines of two points or more, $want_points"
    ;;
  gpsbabel-gpx | gpsbabel-kml)
    format=${check#gpsbabel-}
    "$export_program" -f "$format" -o "roads.$format" "${tracks[@]}"
    gpsbabel -t -i "$format" -f "roads.$format" -o gpx -F back.gpx
    got_points=$(count '<trkpt ' back.gpx)
    [ "$got_points" -eq "$want_points" ] || fail "gpsbabel reads $got_points points, not $want_points"
    # Every track's name, read back as it was written.
    "$export_program" -o names.gpx "${tracks[@]}"
    grep -o '<trk>' back.gpx >/dev/null || fail "gpsbabel reads no track"
    grep -A1 '<trk>' names.gpx | grep -o '<name>[^<]*</name>' | sort -u >want_names.txt
    grep -o '<name>[^<]*</name>' back.gpx | sort -u >got_names.txt
    [ "$(wc -l <want_names.txt)" -eq "$want_tracks" ] || fail "the GPX has other track names"
    missing=$(comm -23 want_names.txt got_names.txt)
    [ -z "$missing" ] || fail "gpsbabel does not read the names $missing"
    ;;
  cs2cs)
    # The three shifts against PROJ's own Tokyo to WGS84 (EPSG:4301 to EPSG:4326); at most
    # 0.1 m. (GSI's grids, the default, are held against cct in datum_grids.sh.)
    "$export_program" --datum-shift=block -o roads.gpx "${tracks[@]}"
    awk '{ sub(/\r$/, "") } /^T / { print substr($2, 2), substr($3, 2) }' "${tracks[@]}" >tokyo.txt
    cs2cs -f %.10f EPSG:4301 EPSG:4326 <tokyo.txt | awk '{ print $1, $2 }' >wgs84.txt
    grep -o '<trkpt lat="[^"]*" lon="[^"]*"' roads.gpx | awk -F'"' '{ print $2, $4 }' >exported.txt
    [ "$(wc -l <exported.txt)" -eq "$want_points" ] || fail "the GPX holds other points"
    paste -d' ' wgs84.txt exported.txt | awk '
      { dn = ($3 - $1) * 111320; de = ($4 - $2) * 111320 * cos($1 * 3.14159265358979 / 180)
        d = sqrt(dn * dn + de * de); if (d > worst) worst = d }
      END { printf "largest distance to cs2cs: %.4f m over %d points\n", worst, NR
            exit !(NR > 0 && worst <= 0.1) }' || fail "farther than 0.1 m from cs2cs"
    ;;
  svg)
    "$export_program" -f svg -o roads.svg "${tracks[@]}"
    xmllint --noout roads.svg
    rsvg-convert -o roads.png roads.svg
    [ "$(head -c 8 roads.png | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
      fail "rsvg-convert made no PNG"
    [ "$(count '<path ' roads.svg)" -gt "$want_segments" ] || fail "fewer paths than segments"
    ;;
  *) fail "unknown check" ;;
esac
