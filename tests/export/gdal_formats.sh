#!/usr/bin/env bash
# GeoPackage, FlatGeobuf and Shapefile, as GDAL reads them: each document of the sample data read
# back by ogrinfo and by Python's osgeo.ogr (gdal_readback.py) against the GeoJSON of the same
# run; the CRS each run declares; --split and the selections; the failures that must leave
# nothing; and that a run of another format does not load GDAL.
#
#   gdal_formats.sh CHECK ROADTRK ROADTRK_EXPORT SOURCE_DIR [FAULT_DRIVER]
#
# CHECK is one of: readback names crs split selection failures loading. FAULT_DRIVER is
# roadtrk-export over the fault table (tests/faults/export_fault_plan.cpp), for the refused
# rename of the failures check.
set -euo pipefail
export LC_ALL=C

check=$1 roadtrk=$2 export_program=$3 source=$4 fault_driver=${5:-}
failed=0
fail() {
  printf '%s: %s\n' "$check" "$*" >&2
  failed=1
}

. "$(dirname "$0")/../support/needs.sh"
needs ogrinfo gdal-bin
needs /usr/bin/python3 python3
/usr/bin/python3 -c 'import osgeo.ogr' 2>/dev/null || needs_path /nonexistent python3-gdal \
  "make test installs it: Debian's python3-gdal"
end_if_missing
readback() { /usr/bin/python3 "$source/tests/export/gdal_readback.py" "$@"; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$source/samples/ledger.txt" "$source/samples/roads.txt" "$work/"
cd "$work"
printf '%s\n%s\n' ledger.txt roads.txt | "$roadtrk" >/dev/null
tracks=(*.trk)
formats=(gpkg fgb shp)
# The layer's name: the table's for GeoPackage and FlatGeobuf, the file's for a Shapefile.
layer() { if [ "$1" = shp ]; then basename "$2" .shp; else echo tracks; fi; }
# Every file in the folder but the inputs, or "nothing".
left() {
  local files
  files=$(find . -mindepth 1 ! -name '*.trk' ! -name '*.txt' ! -name faults.plan \
    ! -name calls.log ! -path ./tmp | sort | tr '\n' ' ')
  files=${files% }
  echo "${files:-nothing}"
}

case $check in
  readback)
    # The sample data take GSI's grids everywhere: JGD2011.
    "$export_program" -q -o roads.geojson "${tracks[@]}"
    for f in "${formats[@]}"; do
      "$export_program" -q -o "roads.$f" "${tracks[@]}" || fail "$f: status $?"
      readback "roads.$f" roads.geojson 6668 "$(layer "$f" "roads.$f")" || fail "$f: osgeo.ogr"
      # ogrinfo -al -so, as a user lists a document: the layer, its fields and the CRS.
      summary=$(ogrinfo -ro -al -so "roads.$f")
      for field in "name: String" "route_code: Integer" "route_name: String" \
        "segments: Integer" "points: Integer" "length_m: Real" "source: String"; do
        grep -q "^$field " <<<"$summary" || fail "$f: ogrinfo lists no $field"
      done
      grep -q 'ID\["EPSG",6668\]' <<<"$summary" || fail "$f: ogrinfo finds no EPSG:6668"
      grep -q "^Feature Count: ${#tracks[@]}$" <<<"$summary" ||
        fail "$f: not one feature per track ($(grep '^Feature Count' <<<"$summary"))"
      # A Shapefile's lines are arcs of one part or more, which GDAL calls line strings.
      grep -Eq "^Geometry: (Multi )?Line String$" <<<"$summary" || fail "$f: not of lines"
    done
    # The GeoPackage says the method in its metadata, as the other formats do.
    ogrinfo -ro -so roads.gpkg | grep -q "datum_shift=Tokyo datum to JGD2011 by GSI's TKY2JGD" ||
      fail "gpkg: no datum_shift in the metadata"
    [ "$(cat roads.cpg)" = UTF-8 ] || fail "shp: the .cpg says $(cat roads.cpg)"
    [ "$(left)" = "./roads.cpg ./roads.dbf ./roads.fgb ./roads.geojson ./roads.gpkg ./roads.prj ./roads.shp ./roads.shx" ] ||
      fail "files beside the documents: $(left)"
    ;;
  names)
    # Markup characters and code page 932 names (the .cpg has a Shapefile's read as UTF-8).
    { printf 'H  12345 <Main> & "Old" Road'"'"'s </name>(0001)\r\nT  N35.0 E139.0\r\nT  N35.1 E139.1\r\n'
      printf 'H  00020国道20号甲州街道(0001)\r\nT  N35.2 E139.2\r\nT  N35.3 E139.3\r\n'
      printf 'H  無名(0001)\r\nT  N35.4 E139.4\r\nT  N35.5 E139.5\r\nH  無名(0002)\r\nT  N35.6 E139.6\r\n'
    } | iconv -f UTF-8 -t CP932 >names.trk
    "$export_program" -q -o names.geojson names.trk
    for f in "${formats[@]}"; do
      "$export_program" -q -o "names.$f" names.trk || fail "$f: status $?"
      readback "names.$f" names.geojson 4326 "$(layer "$f" "names.$f")" || fail "$f: osgeo.ogr"
      # A route code left null, as a track without one has, is no value here (some print it
      # "(null)", a FlatGeobuf's feature leaves it out).
      got=$(ogrinfo -ro -al -q "names.$f" |
        sed -n 's/^  \(name\|route_name\|route_code\) ([A-Za-z]*) = //p' | grep -vx '(null)' |
        sort | tr '\n' '|')
      want='12345|20|00020国道20号甲州街道|12345 <Main> & "Old" Road'"'"'s </name>|<Main> & "Old" Road'"'"'s </name>|国道20号甲州街道|無名|無名|'
      [ "$got" = "$(printf '%s' "$want" | tr '|' '\n' | sort | tr '\n' '|')" ] ||
        fail "$f: ogrinfo reads the names as $got"
    done
    ;;
  crs)
    # JGD2011 when every point took GSI's path; WGS84 for points read as WGS84, for the three
    # shifts, and for a run where some points lie where the grid holds no data (at sea).
    printf 'H  00001WGS(0001)\r\nT  N35.0 E139.0\r\nT  N35.1 E139.1\r\n' >wgs84.trk
    sea=$(mktemp -p . sea.XXXXXX.trk)
    # The sample's head with its datum block, and a track from land out to sea.
    { sed '/^H  [0-9]/,$d' "${tracks[0]}"
      printf 'H  00002SEA(0001)\r\nT  N35.0 E139.0\r\nT  N33.0 E137.0\r\n'; } >"$sea"
    grep -q '^M  G Tokyo' "$sea" || fail "the sample's datum block is not at the head of its track files"
    for run in "6668 ${tracks[0]}" "4326 wgs84.trk" "4326 --datum-shift=block ${tracks[0]}" \
      "4326 $sea" "4326 ${tracks[0]} wgs84.trk"; do
      read -r epsg args <<<"$run"
      # shellcheck disable=SC2086 # the arguments are words
      "$export_program" -q -o crs.geojson $args 2>/dev/null
      for f in "${formats[@]}"; do
        rm -f crs.gpkg crs.fgb crs.shp crs.shx crs.dbf crs.prj crs.cpg
        # shellcheck disable=SC2086
        "$export_program" -q -o "crs.$f" $args 2>/dev/null || fail "$f ($args): status $?"
        readback "crs.$f" crs.geojson "$epsg" "$(layer "$f" "crs.$f")" || fail "$f ($args)"
      done
    done
    [ "$(left)" = "./crs.cpg ./crs.dbf ./crs.geojson ./crs.prj ./crs.shp ./crs.shx" ] ||
      fail "files beside the documents: $(left)"
    ;;
  split)
    for f in "${formats[@]}"; do
      mkdir "out-$f"
      "$export_program" -q --split -f "$f" -o "out-$f" "${tracks[@]}" || fail "$f: status $?"
      for t in "${tracks[@]}"; do
        "$export_program" -q -o alone.geojson "$t"
        # The documents are named as the track files, in UTF-8 (Python's GDAL takes text names).
        name=$(iconv -f CP932 -t UTF-8 <<<"${t%.trk}")
        [ -f "out-$f/$name.$f" ] || fail "$f: no document $name.$f"
        readback "out-$f/$name.$f" alone.geojson 6668 "$(layer "$f" "out-$f/$name.$f")" ||
          fail "$f: $name"
      done
      want=$((${#tracks[@]} * $([ "$f" = shp ] && echo 5 || echo 1)))
      [ "$(find "out-$f" -type f | wc -l)" = "$want" ] || fail "$f: $(ls -A "out-$f")"
    done
    ;;
  selection)
    "$export_program" -q --route 20,246 -o chosen.geojson "${tracks[@]}"
    for f in "${formats[@]}"; do
      "$export_program" -q --route 20,246 -o "chosen.$f" "${tracks[@]}" || fail "$f: status $?"
      readback "chosen.$f" chosen.geojson 6668 "$(layer "$f" "chosen.$f")" || fail "$f"
      codes=$(ogrinfo -ro -al -q "chosen.$f" | sed -n 's/^  route_code (Integer) = //p' | sort -n | tr '\n' ' ')
      [ "$codes" = "20 246 " ] || fail "$f: the routes kept are $codes"
      rm -f chosen.$f chosen.shx chosen.dbf chosen.prj chosen.cpg
      # A selection that keeps nothing writes nothing.
      status=0
      "$export_program" -q --route 99999 -o "none.$f" "${tracks[@]}" 2>/dev/null || status=$?
      [ "$status" = 1 ] || fail "$f: a selection of nothing ends with status $status"
    done
    [ "$(left)" = "./chosen.geojson" ] || fail "left behind: $(left)"
    ;;
  failures)
    # -o naming an input, a Shapefile to standard output or without its .shp: refused, nothing made.
    for f in "${formats[@]}"; do
      cp "${tracks[0]}" "input.$f"
      out=$("$export_program" -q -o "input.$f" "input.$f" 2>&1) && fail "$f: -o input"
      case $out in "roadtrk-export: the output file input.$f is the track file input.$f: give -o another name"*) ;;
        *) fail "$f, -o input: $out" ;; esac
      cmp -s "input.$f" "${tracks[0]}" || fail "$f: the input was written over"
      rm "input.$f"
    done
    status=0
    out=$("$export_program" -q -f shp "${tracks[@]}" 2>&1 >/dev/null) || status=$?
    [ "$status" = 2 ] || fail "shp to standard output: status $status"
    [ "$(head -n 1 <<<"$out")" = "roadtrk-export: the document is 5 files named alike (*.shp and its side files): give -o NAME.shp" ] ||
      fail "shp to standard output: $out"
    status=0
    "$export_program" -q -f shp -o roads.dat "${tracks[@]}" 2>/dev/null || status=$?
    [ "$status" = 2 ] || fail "shp -o roads.dat: status $status"
    # A GeoPackage and a FlatGeobuf to standard output come whole.
    for f in gpkg fgb; do
      "$export_program" -q -f "$f" "${tracks[@]}" >"piped.$f" || fail "$f to standard output"
      "$export_program" -q -o piped.geojson "${tracks[@]}"
      readback "piped.$f" piped.geojson 6668 tracks || fail "$f to standard output"
      rm "piped.$f" piped.geojson
    done
    [ "$(left)" = nothing ] || fail "left behind: $(left)"
    # A full disk (a file size limit): one line of the program's, status 4, nothing left. The
    # track of 40 000 points makes some 640 kB in each format.
    awk 'BEGIN { printf "H  00007LONG(0001)\r\n"
      for (i = 0; i < 40000; i++) printf "T  N%.7f E%.7f\r\n", 35 + i * 1e-5, 139 + (i % 7) * 1e-5 }' \
      >long.trk
    for f in "${formats[@]}"; do
      status=0
      err=$( (ulimit -f 256; "$export_program" -q -o "big.$f" long.trk) 2>&1) || status=$?
      [ "$status" = 4 ] || fail "$f past the file size limit: status $status ($err)"
      [ "$(wc -l <<<"$err")" = 1 ] || fail "$f past the file size limit: $err"
      case $err in "roadtrk-export: big.$f: cannot write"*) ;; *) fail "$f: $err" ;; esac
      [ "$(left)" = nothing ] || fail "$f past the file size limit left $(left)"
    done
    # A rename refused at the commit: the side files put in place first are taken back.
    # Each of a Shapefile's renames in turn (its four side files, then the .shp); a FlatGeobuf of
    # WGS84 points renames its copy with that CRS first.
    if [ -n "$fault_driver" ]; then
      mkdir tmp
      rm long.trk
      printf 'H  00001WGS(0001)\r\nT  N35.0 E139.0\r\nT  N35.1 E139.1\r\n' >wgs84.trk
      for run in "gpkg 1" "fgb 1" "fgb 2" "shp 1" "shp 3" "shp 5"; do
        read -r f nth <<<"$run"
          printf 'rename %s 13\n' "$nth" >faults.plan
          status=0
          err=$("$fault_driver" -q -o "refused.$f" wgs84.trk 2>&1) || status=$?
          [ "$status" = 4 ] || fail "$f, rename $nth refused: status $status ($err)"
          case $err in "roadtrk-export: refused.$f: cannot put the file in place: Permission denied") ;;
            "roadtrk-export: refused.fgb: cannot write: Permission denied") ;;
            *) fail "$f, rename $nth refused: $err" ;; esac
          [ "$(left)" = nothing ] || fail "$f, rename $nth refused, left $(left)"
      done
      rm faults.plan wgs84.trk
      [ -z "$(ls -A tmp)" ] || fail "left in the temporary folder: $(ls -A tmp)"
    fi
    ;;
  loading)
    # GDAL is loaded by the runs that write its formats only: the loader's own record of the
    # libraries it maps.
    libs() { LD_DEBUG=libs "$export_program" -q "$@" 2>&1 >/dev/null | grep -o 'libgdal\.so[.0-9]*' | sort -u; }
    for f in gpx geojson kml svg html; do
      [ -z "$(libs -f "$f" -o "out.$f" "${tracks[@]}")" ] || fail "a $f run loads GDAL"
    done
    for f in "${formats[@]}"; do
      [ -n "$(libs -o "out.$f" "${tracks[@]}")" ] || fail "a $f run does not load GDAL"
    done
    [ -z "$(libs --help)" ] || fail "--help loads GDAL"
    ;;
  *)
    echo "unknown check $check" >&2
    exit 2
    ;;
esac
exit $failed
