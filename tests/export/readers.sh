#!/usr/bin/env bash
# Reads roadtrk-export's output of the sample data back with the programs people use for each
# format, and checks what they find against the track files.
#
#   readers.sh CHECK ROADTRK ROADTRK_EXPORT SOURCE_DIR
#
# CHECK is one of: gpx-schema ogr-gpx ogr-geojson ogr-kml gpsbabel-gpx gpsbabel-kml cs2cs svg
# svg-legend page page-network split. The page checks drive headless chromium with
# tests/export/page/page_test.js; with ROADTRK_SCREENSHOT=FILE the page check also keeps its
# screenshot of the sample page (the README's). page-network checks the page of a generated network
# of some 100,000 points (the build's gen_network, beside roadtrk).
set -euo pipefail
export LC_ALL=C

check=$1 roadtrk=$2 export_program=$3 source=$4
# fail WORDS says what does not hold and goes on, so that every check after it still reports; the
# script then ends with status 1. stop WORDS is for what leaves nothing after it able to run.
failed=0
fail() {
  printf '%s: %s\n' "$check" "$*" >&2
  failed=1
}
stop() {
  fail "$@"
  exit 1
}

# The readers each check drives (tests/support/needs.sh: a skip when one is missing).
. "$(dirname "$0")/../support/needs.sh"
case $check in
  gpx-schema | svg | split) needs xmllint libxml2-utils ;;&
  ogr-* | split) needs ogrinfo gdal-bin; needs ogr2ogr gdal-bin ;;
  gpsbabel-*) needs gpsbabel gpsbabel ;;
  cs2cs) needs cs2cs proj-bin ;;
  svg) needs rsvg-convert librsvg2-bin ;;
  page | page-network | svg-legend)
    needs node nodejs
    needs chromium chromium
    needs_path "$source/tests/export/page/node_modules/playwright-core" playwright-core \
      "make test installs it: npm ci --prefix tests/export/page"
    ;;
esac
end_if_missing

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/samples/ledger.txt" "$source/samples/roads.txt" "$work/"
cd "$work"
printf '%s\n%s\n' ledger.txt roads.txt | "$roadtrk" >/dev/null
tracks=(*.trk)
[ ${#tracks[@]} -gt 0 ] || stop "roadtrk made no track files"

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
    # Altitudes that a general number format writes with an exponent, which the schema refuses.
    "$export_program" -o heights.gpx "$source/tests/export/extreme-heights.trk"
    xmllint --noout --schema "$source/tests/export/gpx-1.1.xsd" heights.gpx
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
    # A track is a path, each segment a subpath of it (the scale bar is one more).
    [ "$(count 'M[0-9]' roads.svg)" -gt "$want_segments" ] || fail "fewer subpaths than segments"
    ;;
  svg-legend)
    # Long names, Latin and Japanese (国道 in Shift-JIS), measured by chromium with the fonts at
    # hand: each is cut with "…" and ends inside the picture.
    {
      printf 'H  99999%s(0001)\r\nT  N35.0 E139.0\r\nT  N35.1 E139.1\r\n' \
        WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW
      printf 'H  88888'
      for i in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do printf '\215\221\223\271'; done
      printf '(0001)\r\nT  N35.0 E139.1\r\nT  N35.1 E139.0\r\n'
      printf 'H  77777 Mountain Motorway Main Line Mmmmmmmmmmmmmmmmmmmmmm(0001)\r\n'
      printf 'T  N35.05 E139.0\r\nT  N35.05 E139.1\r\n'
    } >names.trk
    "$export_program" -f svg -o names.svg names.trk
    [ "$(grep -c '…</text>' names.svg)" -eq 3 ] || fail "the long names are not cut with …"
    node "$source/tests/export/page/svg_test.js" names.svg || fail "a legend text past the picture"
    ;;
  page)
    # The routes (a name's five leading digits, else the name) and the segments with points.
    read -r want_routes want_drawn_segments < <(awk '
      FNR == 1 { if (n > 0) drawn++; n = 0 }
      { sub(/\r$/, "") }
      /^H  .*\([0-9]+\)$/ {
        if (n > 0) drawn++
        n = 0
        name = substr($0, 4); sub(/\([0-9]+\)$/, "", name)
        routes[name ~ /^[0-9][0-9][0-9][0-9][0-9]/ ? substr(name, 1, 5) : name] = 1
      }
      /^T / { n++ }
      END { if (n > 0) drawn++; print length(routes), drawn + 0 }' "${tracks[@]}")
    "$export_program" -f html -o roads.html "${tracks[@]}"
    shot=()
    [ -z "${ROADTRK_SCREENSHOT:-}" ] || shot=(--screenshot "$ROADTRK_SCREENSHOT")
    # The search finds a route by its code and by a Japanese part of its name (青山, of 246).
    node "$source/tests/export/page/page_test.js" roads.html "$want_routes" \
      "$want_drawn_segments" "$want_points" --find 00317 --find 青山 "${shot[@]}" ||
      fail "the sample page"
    # A name of markup characters stays text among the search's matches and in the tooltip; the
    # labels in Japanese for a Japanese browser.
    name='<img src=x onerror=alert(1)> & "Old" </script>'
    printf 'H  %s(0001)\r\nT  N35.66 E139.70\r\nT  N35.67 E139.71\r\n' "$name" >markup.trk
    "$export_program" -f html -o markup.html markup.trk
    node "$source/tests/export/page/page_test.js" markup.html 1 1 2 --name "$name" \
      --locale ja-JP || fail "the page of a name in markup characters"
    # A road along one latitude (bounds with no height) and a track with a segment of one point
    # (drawn as a dot): every point of the track file is in the settled view and drawn.
    for fixture in one-latitude one-point-segment; do
      file=$source/tests/export/page/$fixture.trk
      read -r segments points < <(awk '/^H  .*\([0-9]+\)\r?$/ { s++ } /^T / { p++ }
                                       END { print s + 0, p + 0 }' "$file")
      mapfile -t at < <(awk '{ sub(/\r$/, "") }
                             /^T / { print "--at"; print substr($2, 2) "," substr($3, 2) }' "$file")
      "$export_program" -f html -o "$fixture.html" "$file"
      node "$source/tests/export/page/page_test.js" "$fixture.html" 1 "$segments" "$points" \
        "${at[@]}" || fail "the page of $fixture.trk"
    done
    ;;
  page-network)
    # Some 100,000 points of a generated network, 300 routes: the counts, the colours at two
    # zooms, hover and click, and the search by a code and by a Japanese part of a name.
    mkdir network
    "$(dirname "$roadtrk")/gen_network" --set network --links 17000 --routes 300 --out network \
      >/dev/null || stop "gen_network failed"
    (cd network && printf '%s\n%s\n' ledger.txt roads.txt | "$roadtrk" >/dev/null) ||
      stop "roadtrk failed on the generated network"
    network=(network/*.trk)
    read -r want_routes want_drawn_segments want_points < <(awk '
      FNR == 1 { if (n > 0) drawn++; n = 0 }
      { sub(/\r$/, "") }
      /^H  .*\([0-9]+\)$/ {
        if (n > 0) drawn++
        n = 0
        name = substr($0, 4); sub(/\([0-9]+\)$/, "", name)
        routes[name ~ /^[0-9][0-9][0-9][0-9][0-9]/ ? substr(name, 1, 5) : name] = 1
      }
      /^T / { n++; points++ }
      END { if (n > 0) drawn++; print length(routes), drawn + 0, points + 0 }' "${network[@]}")
    "$export_program" -q -f html -o network.html "${network[@]}" 2>/dev/null
    node "$source/tests/export/page/page_test.js" network.html "$want_routes" \
      "$want_drawn_segments" "$want_points" --find 00050 --find 海岸 ||
      fail "the page of the generated network"
    ;;
  split)
    # A document per track file, named as the file in UTF-8 (roadtrk, in the C locale, names its
    # files in code page 932), each read back on its own; together they hold every point, in the
    # order of the single document.
    "$export_program" -o roads.gpx "${tracks[@]}"
    for format in gpx geojson kml svg html; do
      mkdir "split-$format"
      "$export_program" --split -f "$format" -o "split-$format" "${tracks[@]}" ||
        { fail "--split -f $format failed"; continue; }
      documents=()
      for track in "${tracks[@]}"; do
        documents+=("split-$format/$(printf '%s' "${track%.trk}" | iconv -f CP932 -t UTF-8).$format")
      done
      [ "$(find "split-$format" -type f | wc -l)" -eq ${#tracks[@]} ] ||
        fail "$format: not one document per track file"
      got_tracks=0 got_points=0
      for document in "${documents[@]}"; do
        [ -f "$document" ] || { fail "$format: no $document"; continue; }
        case $format in
          gpx)
            xmllint --noout --schema "$source/tests/export/gpx-1.1.xsd" "$document" 2>/dev/null ||
              fail "$document is no valid GPX"
            n=$(ogrinfo -ro -so "$document" track_points | awk '/^Feature Count:/ { print $3 }')
            got_points=$((got_points + n))
            ;;
          geojson | kml)
            n=$(ogrinfo -ro -al -so "$document" | awk '/^Feature Count:/ { n += $3 } END { print n + 0 }')
            got_tracks=$((got_tracks + n))
            ;;
          svg) xmllint --noout "$document" 2>/dev/null || fail "xmllint cannot read $document" ;;
          # The page of each is as the page check reads it: the same writer, a run of its own.
          html) ;;
        esac
      done
      case $format in
        gpx)
          [ "$got_points" -eq "$want_points" ] ||
            fail "ogrinfo finds $got_points points in the GPX documents, not $want_points"
          cmp -s <(grep -ho '<trkpt [^>]*>' "${documents[@]}") <(grep -o '<trkpt [^>]*>' roads.gpx) ||
            fail "the GPX documents' points are not those of the single document"
          ;;
        geojson | kml)
          [ "$got_tracks" -eq "$want_tracks" ] ||
            fail "ogrinfo finds $got_tracks features in the $format documents, not $want_tracks"
          ;;
      esac
    done
    ;;
  *) stop "unknown check" ;;
esac
exit "$failed"
