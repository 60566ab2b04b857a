#!/usr/bin/env bash
# roadtrk-export's datum shifts end to end, against PROJ's cct as the independent reference.
#
#   datum_grids.sh CHECK ROADTRK_EXPORT SOURCE_DIR BINARY_DIR
#
#   reference    a lattice of points over all of Japan (land, coast, sea, the Tohoku grid's edge)
#                and the sample data: every exported point within 1.2e-7 degree of GSI's path
#                computed with cct and the two grids (the three shifts where a TKY2JGD cell lacks
#                data at a corner); the fallback count on standard error; the method named in
#                all four formats
#   block        --datum-shift=block: the three shifts, within 1.2e-7 degree of cct's Molodensky
#   installed    installed into a prefix: the grids found there; with them removed the default
#                run succeeds and says so, and --datum-shift=grid fails with status 6
#   damaged      installed, with a grid cut short, another grid under a grid's name, or a header
#                claiming 100,000 by 100,000 nodes: status 5 and one line naming the file, in
#                auto and grid mode, no document, nothing of PROJ's or libtiff's own; fast and small
#   blanks       installed under a folder with blanks and a Japanese name, and the grids in a PROJ
#                folder with a blank: every point as cct places it
#   longitudes   E180 and what rounds to it print as -180; a point near a pole with a datum line
#                is refused with status 1, naming file and line
#   many-datums  a file of thousands of datum lines, each different, in the memory of a few
set -euo pipefail
export LC_ALL=C

check=$1 program=$2 source=$3 build=$4
# Every run is quiet (-q): its standard error holds the warnings and failures the checks read,
# without the summary a run ends with.
fail() {
  printf '%s: %s\n' "$check" "$*" >&2
  exit 1
}
. "$(dirname "$0")/../support/needs.sh"
needs cct proj-bin
[ "$check" != many-datums ] || needs /usr/bin/time time
[ "$check" != damaged ] || needs gdal_create gdal-bin
end_if_missing

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# No grids of the user's own: PROJ's folders are empty ones here.
mkdir -p home proj
export HOME=$work/home PROJ_DATA=$work/proj XDG_DATA_HOME=$work/home

grids=$source/datum-grids
tky=$grids/TKY2JGD.tif
tohoku=$grids/touhokutaiheiyouoki2011.tif
molodensky='+proj=molodensky +a=6377397.155 +rf=299.15281280000 +da=739.845 +df=1.003748e-05 +dx=-146.414 +dy=507.337 +dz=680.507'

# op OPERATION: cct over "lon lat" lines in degrees; a point it cannot place gives "nan nan".
op() {
  awk '{ print $1, $2, 0, 0 }' | cct -d 12 +proj=pipeline +step +proj=unitconvert +xy_in=deg +xy_out=rad +step $1 \
    +step +proj=unitconvert +xy_in=rad +xy_out=deg 2>&1 | awk '
      /TRANSFORMATION ERROR/ { print "nan nan"; next } /^#/ || /^ *\(/ || NF < 2 { next } { print $1, $2 }'
}

header='H  SOFTWARE NAME & VERSION
I  PCX5 2.09

H  COORDINATE SYSTEM
U  LAT LON DEG
'
# The datum block of tests/support/track_file.h, here with LF ends: sharing the header's would
# mean parsing C++ in the shell.
tokyo_line='
H  R DATUM                IDX DA            DF            DX            DY            DZ
M  G Tokyo                116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 +6.805070e+02
'
# track FILE < "lon lat" lines: a Tokyo-datum track file of one segment.
track() {
  { printf '%s%s\nH  lattice(0001)\n\nH  LATITUDE    LONGITUDE\n' "$header" "$tokyo_line"
    awk '{ printf "T  N%.7f E%.7f\r\n", $2, $1 }'; } >"$1"
}

# reference < "lon lat" (Tokyo) > "lon lat" (GSI's path by cct)
reference() {
  cat >points.txt
  # The four corner nodes of each point's TKY2JGD cell, asked of cct: a node without data stays.
  # A corner of no weight (the point on a node line) needs no data.
  awk '{ w = 122.925; s = 24 + 1 / 30; x = ($1 - w) / 0.0125; y = ($2 - s) * 120
         c = int(x); r = int(y); fx = x - c; fy = y - r
         for (k = 0; k < 4; k++) {
           wt = (k % 2 ? fx : 1 - fx) * (k >= 2 ? fy : 1 - fy)
           printf "%.10f %.10f %d\n", w + (c + k % 2) * 0.0125, s + (r + int(k / 2)) / 120, (wt > 1e-9) } }' \
    points.txt >corners.txt
  op "+proj=hgridshift +grids=$tky" <corners.txt >corners_out.txt
  paste -d' ' corners.txt corners_out.txt | awk '
    { ok = !$3 || ($4 != "nan" && ($4 - $1 > 1e-9 || $1 - $4 > 1e-9 || $5 - $2 > 1e-9 || $2 - $5 > 1e-9))
      if (NR % 4 == 1) all = ok; else all = all && ok
      if (NR % 4 == 0) print all }' >in_grid.txt
  op "+proj=hgridshift +grids=$tky" <points.txt >by_grid.txt
  op "$molodensky" <points.txt >by_shifts.txt
  paste -d' ' in_grid.txt by_grid.txt by_shifts.txt |
    awk '{ if ($1 == 1) print $2, $3; else print $4, $5 }' >jgd2000.txt
  op "+proj=hgridshift +grids=$tohoku" <jgd2000.txt >tohoku.txt
  paste -d' ' jgd2000.txt tohoku.txt | awk '{ if ($3 == "nan") print $1, $2; else print $3, $4 }'
}

# worst REFERENCE EXPORTED LIMIT: the largest difference in degrees; fails above LIMIT.
worst() {
  paste -d' ' "$1" "$2" | awk -v limit="$3" '
    { d = $1 - $3; if (d < 0) d = -d; e = $2 - $4; if (e < 0) e = -e; if (e > d) d = e
      if (d > worst) worst = d }
    END { printf "largest difference: %.3g degree over %d points\n", worst, NR
          exit !(NR > 0 && worst <= limit) }'
}

# Places the grids' faults show at, Tokyo datum: Ishigaki, Sapporo, Oshika, Sendai, Tokyo.
places() {
  printf '%s\n' '124.1550 24.3400' '141.3540 43.0620' '141.5040 38.2990' '140.8820 38.2600' '139.7600 35.6800'
}

gpx_points() { grep -o '<trkpt lat="[^"]*" lon="[^"]*"' "$1" | awk -F'"' '{ print $4, $2 }'; }

# A lattice over the grid and beyond it: land, coasts and sea; plus the Tohoku grid's edges.
lattice() {
  awk 'BEGIN { for (lat = 23.9; lat <= 45.8; lat += 0.173) for (lon = 122.8; lon <= 146.2; lon += 0.219)
                 printf "%.7f %.7f\n", lon, lat
               for (lat = 34.0; lat <= 42.0; lat += 0.0117) printf "%.7f %.7f\n%.7f %.7f\n", 135.441, lat, 142.071, lat
               for (lon = 135.0; lon <= 142.5; lon += 0.0131) printf "%.7f %.7f\n%.7f %.7f\n", lon, 34.879, lon, 41.579 }'
}

case $check in
  reference)
    lattice >lattice.txt
    track lattice.trk <lattice.txt
    # The sample data too, as roadtrk writes it.
    cp "$source/samples/ledger.txt" "$source/samples/roads.txt" .
    mkdir samples && (cd samples && printf '%s\n%s\n' ../ledger.txt ../roads.txt | "$build/roadtrk" >/dev/null)
    "$program" -q -o all.gpx lattice.trk samples/*.trk 2>stderr.txt
    { cat lattice.txt; awk '{ sub(/\r$/, "") } /^T / { print substr($3, 2), substr($2, 2) }' samples/*.trk; } >tokyo.txt
    reference <tokyo.txt >want.txt
    gpx_points all.gpx >got.txt
    [ "$(wc -l <got.txt)" -eq "$(wc -l <want.txt)" ] || fail "the GPX holds other points"
    worst want.txt got.txt 1.2e-7 || fail "farther than 1.2e-7 degree from cct's GSI path"
    fallbacks=$(awk '$1 == 0' in_grid.txt | wc -l)
    echo "points in cells without data (three shifts): $fallbacks of $(wc -l <in_grid.txt)"
    grep -q "^roadtrk-export: $fallbacks points lie where the TKY2JGD grid holds no data" stderr.txt ||
      fail "standard error does not count $fallbacks fallback points: $(cat stderr.txt)"
    # The bounds named up front are those of the points written, inside TKY2JGD's extent too (where
    # the first pass shifts only the points near the edges of the points met so far).
    # In the pair (and points inside its box, so that the piece is worth sifting), Sapporo lies 0.0002 degree south of a point at sea and ends north of it (TKY2JGD
    # moves it 0.00033 degree farther north than the three shifts move the other).
    awk '$1 > 123.2 && $1 < 145.5 && $2 > 24.3 && $2 < 45.2' lattice.txt | track inner.trk
    { printf '%s\n' '130.4 43.0602' '141.35 43.06' '142.5 42.0' '129.5 42.0'
      awk 'BEGIN { for (i = 0; i < 40; i++) printf "%.4f 42.5\n", 131 + i / 4 }'; } | track pair.trk
    for set in "samples/*.trk inner.trk" pair.trk; do
      # shellcheck disable=SC2086  # the set is a list of names
      "$program" -q -o bounds.gpx $set 2>/dev/null
      want=$(gpx_points bounds.gpx | awk 'NR == 1 { s = n = $2; w = e = $1 }
        { if ($2 < s) s = $2; if ($2 > n) n = $2; if ($1 < w) w = $1; if ($1 > e) e = $1 }
        END { print s, w, n, e }')
      got=$(grep -o '<bounds [^/]*' bounds.gpx | awk -F'"' '{ print $2, $4, $6, $8 }')
      [ "$got" = "$want" ] || fail "$set: the GPX's bounds are $got, its points' $want"
    done
    # The method, in each format.
    grep -q '<desc>Datum: Tokyo datum to JGD2011 by GSI[^ ]* TKY2JGD grid, then the touhokutaiheiyouoki2011 grid' all.gpx ||
      fail "the GPX does not name the method"
    "$program" -q -f geojson -o out.geojson lattice.trk 2>/dev/null; grep -q '"datum_shift":"Tokyo datum to JGD2011 by GSI[^ ]* TKY2JGD' out.geojson ||
      fail "the GeoJSON does not name the method"
    "$program" -q -f kml -o out.kml lattice.trk 2>/dev/null; grep -q '<description>written by roadtrk-export [^ ]*\. Datum: Tokyo datum to JGD2011 by GSI[^ ]* TKY2JGD' out.kml ||
      fail "the KML does not name the method"
    "$program" -q -f svg -o out.svg lattice.trk 2>/dev/null; grep -q '>Datum: Tokyo datum to JGD2011 by GSI[^ ]* TKY2JGD' out.svg ||
      fail "the SVG does not name the method"
    # Outside the Tohoku grid, it is not named.
    printf '130.4017 33.5904\n' | track kyushu.trk
    "$program" -q -o kyushu.gpx kyushu.trk
    if grep -q touhoku kyushu.gpx; then fail "the Tohoku grid named for Kyushu"; fi
    ;;
  block)
    lattice >lattice.txt
    track lattice.trk <lattice.txt
    "$program" -q --datum-shift=block -o block.gpx lattice.trk 2>stderr.txt
    [ ! -s stderr.txt ] || fail "standard error: $(cat stderr.txt)"
    op "$molodensky" <lattice.txt >want.txt
    gpx_points block.gpx >got.txt
    worst want.txt got.txt 1.2e-7 || fail "farther than 1.2e-7 degree from cct's Molodensky"
    grep -q "<desc>Datum: the datum line's three shifts (Molodensky) to WGS84</desc>" block.gpx ||
      fail "the GPX does not name the three shifts"
    ;;
  installed)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    installed=$work/prefix/bin/roadtrk-export
    [ -f prefix/share/roadtrk/TKY2JGD.tif ] && [ -f prefix/share/roadtrk/touhokutaiheiyouoki2011.tif ] ||
      fail "the grids are not installed to PREFIX/share/roadtrk"
    printf '140.026224 38.546789\n' | track gsi.trk
    "$installed" -q --datum-shift=grid gsi.trk >grid.gpx 2>stderr.txt || fail "the installed grids are not found"
    grep -q TKY2JGD grid.gpx || fail "the installed run does not name TKY2JGD"
    rm prefix/share/roadtrk/*.tif
    "$installed" -q gsi.trk >auto.gpx 2>stderr.txt || fail "the default run fails without grids"
    [ "$(wc -l <stderr.txt)" -eq 1 ] && grep -q "GSI's datum grids are not found" stderr.txt &&
      grep -q "prefix/share/roadtrk" stderr.txt || fail "the default run does not say so: $(cat stderr.txt)"
    grep -q "<desc>Datum: the datum line's three shifts" auto.gpx || fail "the method is not the three shifts"
    status=0
    "$installed" -q --datum-shift=grid gsi.trk >grid.gpx 2>stderr.txt || status=$?
    [ "$status" -eq 6 ] || fail "--datum-shift=grid without grids: status $status, not 6"
    grep -q "^roadtrk-export: --datum-shift=grid: GSI's datum grids are not found" stderr.txt ||
      fail "--datum-shift=grid without grids says: $(cat stderr.txt)"
    # In PROJ's own folder, under PROJ's names, they are found again.
    cp "$tky" proj/tky2jgd.gsb
    cp "$tohoku" proj/touhokutaiheiyouoki2011.gsb
    "$installed" -q --datum-shift=grid gsi.trk >grid.gpx 2>stderr.txt || fail "the grids in PROJ_DATA are not found"
    cmp -s <(grep -v creator grid.gpx) <("$program" -q gsi.trk | grep -v creator) ||
      fail "the grids in PROJ_DATA give other points"
    ;;
  damaged)
    cmake --install "$build" --prefix "$work/prefix" >/dev/null
    installed=$work/prefix/bin/roadtrk-export shipped=$work/prefix/share/roadtrk
    places | track places.trk
    # A header and nothing else: one strip of 100,000 rows never written.
    env -u PROJ_DATA gdal_create -q -of GTiff -outsize 100000 100000 -bands 2 -ot Float32 -co SPARSE_OK=TRUE \
      -co BLOCKYSIZE=100000 -a_srs EPSG:4301 -a_ullr 122.9 45.5 145.8 24.0 huge.tif
    [ "$(wc -c <huge.tif)" -lt 1024 ] || fail "the huge grid's header is $(wc -c <huge.tif) bytes"
    head -c 100000 "$tky" >tky-cut.tif
    head -c 300000 "$tohoku" >tohoku-cut.tif
    # A case a line: the file replaced, what takes its place, what the line says of it.
    while IFS='|' read -r name from what; do
      cp "$tky" "$tohoku" "$shipped"
      cp "$from" "$shipped/$name"
      for mode in auto grid; do
        status=0
        /usr/bin/time -f '%e %M' -o usage.txt "$installed" -q --datum-shift=$mode -o out.gpx places.trk \
          2>stderr.txt || status=$?
        case_="$name from $(basename "$from") ($mode)"
        [ "$status" -eq 5 ] || fail "$case_: status $status, not 5: $(cat stderr.txt)"
        [ "$(wc -l <stderr.txt)" -eq 1 ] || fail "$case_: not one line: $(cat stderr.txt)"
        grep -q "^roadtrk-export: $shipped/$name: $what" stderr.txt || fail "$case_: $(cat stderr.txt)"
        [ ! -e out.gpx ] || fail "$case_: a document was written"
        read -r seconds kb < <(tail -n 1 usage.txt)
        if [ -z "${ROADTRK_SANITIZED:-}" ]; then
          [ "$kb" -lt 65536 ] || fail "$case_: peak memory $kb KB"
          awk -v s="$seconds" 'BEGIN { exit !(s < 5) }' || fail "$case_: $seconds s"
        fi
      done
    done <<CASES
TKY2JGD.tif|tky-cut.tif|PROJ cannot read GSI's TKY2JGD grid at N[0-9.]* E[0-9.]* (the file is damaged or cut short)\$
touhokutaiheiyouoki2011.tif|tohoku-cut.tif|PROJ cannot read GSI's touhokutaiheiyouoki2011 grid at N[0-9.]* E[0-9.]* (the file is damaged or cut short)\$
TKY2JGD.tif|$tohoku|not GSI's TKY2JGD grid: it holds 532 by 804 nodes from N34.8833 E135.4375 to N41.5750 E142.0750, GSI's 1833 by 2580 nodes from N24.0333 E122.9250 to N45.5250 E145.8250\$
touhokutaiheiyouoki2011.tif|$tky|not GSI's touhokutaiheiyouoki2011 grid: it holds 1833 by 2580 nodes
TKY2JGD.tif|huge.tif|not GSI's TKY2JGD grid: it holds 100000 by 100000 nodes
CASES
    # The same grids whole: the run succeeds, and says nothing.
    cp "$tky" "$tohoku" "$shipped"
    "$installed" -q -o out.gpx places.trk 2>stderr.txt || fail "the whole grids fail: $(cat stderr.txt)"
    [ ! -s stderr.txt ] || fail "the whole grids: $(cat stderr.txt)"
    ;;
  blanks)
    # A folder of the install, and one of PROJ's, with blanks in their names.
    prefix="$work/my tools/道路 データ"
    cmake --install "$build" --prefix "$prefix" >/dev/null
    { places; lattice | awk 'NR % 7 == 0'; } >blanks.txt
    track blanks.trk <blanks.txt
    reference <blanks.txt >want.txt
    "$prefix/bin/roadtrk-export" -q --datum-shift=grid -o installed.gpx blanks.trk 2>stderr.txt ||
      fail "installed under a blank: $(cat stderr.txt)"
    gpx_points installed.gpx >got.txt
    worst want.txt got.txt 1.2e-7 || fail "installed under a blank: farther than 1.2e-7 degree from cct"
    grep -q 'TKY2JGD grid, then the touhokutaiheiyouoki2011 grid' installed.gpx ||
      fail "installed under a blank: the grids are not named"
    rm "$prefix"/share/roadtrk/*.tif
    mkdir -p "proj data/東北"
    cp "$tky" "proj data/東北/tky2jgd.gsb"
    cp "$tohoku" "proj data/東北/touhokutaiheiyouoki2011.gsb"
    # Absolute, and relative to the current folder.
    for folder in "$work/proj data/東北" "proj data/東北"; do
      PROJ_DATA=$folder "$prefix/bin/roadtrk-export" -q --datum-shift=grid -o proj.gpx blanks.trk \
        2>stderr.txt || fail "PROJ_DATA=$folder: $(cat stderr.txt)"
      gpx_points proj.gpx >got.txt
      worst want.txt got.txt 1.2e-7 || fail "PROJ_DATA=$folder: farther than 1.2e-7 degree from cct"
    done
    ;;
  longitudes)
    { printf '%s\nH  edge(0001)\n\nH  LATITUDE    LONGITUDE\n' "$header"
      printf 'T  N10.0 E180.0\r\nT  N10.0 E179.99999996\r\nT  N10.0 W180.0\r\nT  N10.0 E179.9999999\r\n'; } >edge.trk
    "$program" -q edge.trk >edge.gpx
    [ "$(gpx_points edge.gpx | awk '{ print $1 }' | tr '\n' ' ')" = "-180.0000000 -180.0000000 -180.0000000 179.9999999 " ] ||
      fail "longitudes: $(gpx_points edge.gpx | tr '\n' ' ')"
    "$program" -q -f geojson -o edge.geojson edge.trk
    grep -q '\[-180.0000000,10.0000000\]' edge.geojson || fail "GeoJSON keeps 180"
    for point in 'N90.0 E0.0' 'N89.9999999 E10.0' 'S89.99 E10.0'; do
      { printf '%s%s\nH  pole(0001)\n\nH  LATITUDE    LONGITUDE\n' "$header" "$tokyo_line"
        printf 'T  N40.0 E140.0\r\nT  %s\r\n' "$point"; } >pole.trk
      for mode in auto block; do
        status=0
        "$program" -q --datum-shift=$mode pole.trk >pole.gpx 2>stderr.txt || status=$?
        [ "$status" -eq 1 ] || fail "$point ($mode): status $status, not 1"
        grep -q "^roadtrk-export: pole.trk:13: the datum shift cannot place the point" stderr.txt ||
          fail "$point ($mode): $(cat stderr.txt)"
      done
    done
    ;;
  many-datums)
    # Alternating datum lines, each with its own DZ, and points: every transform made anew. What
    # a transform holds must go with it: the peak with 20000 datum lines is that with 200, give or
    # take what the system's allocator and PROJ's libraries vary by from run to run (some 0.5 MB;
    # a transform kept would be kilobytes each, tens of megabytes in all).
    for lines in 200 20000; do
      { printf '%sH  many(0001)\n\nH  LATITUDE    LONGITUDE\n' "$header"
        awk -v n="$lines" 'BEGIN { for (i = 0; i < n; i++)
          printf "M  G Tokyo 116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 +%.6e\r\nT  N35.%04d E139.7\r\n", 680 + i / 1000, i % 10000 }'; } >many$lines.trk
      /usr/bin/time -f %M -o rss$lines.txt "$program" -q --datum-shift=block -o many$lines.gpx many$lines.trk
      [ "$(grep -c '<trkpt' many$lines.gpx)" -eq "$lines" ] || fail "points lost of $lines"
    done
    few=$(tail -n 1 rss200.txt)
    kb=$(tail -n 1 rss20000.txt)
    echo "peak memory with 200 datum lines: $few KB, with 20000: $kb KB"
    [ -n "${ROADTRK_SANITIZED:-}" ] || [ "$kb" -lt $((few + 4096)) ] ||
      fail "peak memory $kb KB with 20000 datum lines, not within 4 MiB of the $few KB with 200"
    ;;
  *) fail "unknown check" ;;
esac
