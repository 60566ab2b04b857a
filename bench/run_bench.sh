#!/usr/bin/env bash
# Times roadtrk against the I/O floor (io_floor) on two generated networks; `make bench` runs it.
#
#   network  200 000 links of about 6 points, 2 000 routes: many small segments, open/close bound
#   long      20 000 links of about 400 points, 200 routes: few large segments, text bound
#
# The sets come from gen_network and are kept under build/bench-data/<set>/ (made again when
# gen_network's source or its options change). For each set, roadtrk and io_floor run in turn,
# BENCH_RUNS times each (default 5), every run in a fresh empty folder build/bench-data/run, after
# a sync so that no run pays for the write-back of the one before. Every run's track files must
# have the sizes of the plan, and every roadtrk run must give the same bytes (track files and
# console) as the first. Before that, a small set checks the plan against a real conversion, with
# and without the datum block. Then, on each set, roadtrk-export against GDAL (see below).
# At the end the micro-benchmarks run, when they were built.
#
#   BENCH_RUNS  runs of each program per set (default 5)
#   BENCH_BIN   folder of roadtrk, gen_network, io_floor, micro_bench (default build/default)
#   BENCH_SETS  sets to time (default "network long page"; page: only its HTML page, below)
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "$0")/.." && pwd)
bin=${BENCH_BIN:-$root/build/default}
if [[ ! -d $bin ]]; then
  echo "no folder $bin: build first (make bench does)" >&2
  exit 2
fi
bin=$(cd "$bin" && pwd)  # the programs run in the run folder
data=$root/build/bench-data
runs=${BENCH_RUNS:-5}
sets=${BENCH_SETS:-network long page}
run_dir=$data/run  # the typed input names are relative to it: ../<set>/...

case $runs in '' | *[!0-9]* | 0) echo "BENCH_RUNS must be a positive integer" >&2; exit 2 ;; esac
for tool in roadtrk gen_network io_floor; do
  if [[ ! -x $bin/$tool ]]; then
    echo "missing $bin/$tool: build first (make bench does)" >&2
    exit 2
  fi
done
mkdir -p "$data"

# ---- measuring ----------------------------------------------------------------------------------

# Peak resident memory: /usr/bin/time when it is there, else bench/peak_rss.cpp, built here.
rss_file=$data/rss.txt
if [[ -x /usr/bin/time ]]; then
  rss_tool="time"
elif "${CXX:-c++}" -std=c++20 -O2 -o "$data/peak_rss" "$root/bench/peak_rss.cpp"; then
  rss_tool=peak_rss
else
  echo "(no /usr/bin/time and no compiler for bench/peak_rss.cpp: no memory figures)"
  rss_tool=none
fi

# timed CMD...: runs CMD (with the caller's redirections), sets seconds and rss_kb.
timed() {
  local t0 t1 status=0
  : >"$rss_file"
  t0=$(date +%s%N)
  case $rss_tool in
    time) /usr/bin/time -f %M -o "$rss_file" "$@" || status=$? ;;
    peak_rss) "$data/peak_rss" "$rss_file" "$@" || status=$? ;;
    none) "$@" || status=$? ;;
  esac
  t1=$(date +%s%N)
  seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')
  rss_kb=$(tail -n 1 "$rss_file" 2>/dev/null || true)
  [[ $rss_kb =~ ^[0-9]+$ ]] || rss_kb=0
  return $status
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 }
    END { if (NR % 2) printf "%.3f", v[(NR + 1) / 2]; else printf "%.3f", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

fresh_run_dir() {
  rm -rf "$run_dir"
  mkdir "$run_dir"
  sync
}

# ---- the sets -----------------------------------------------------------------------------------

# make_set NAME ROADS_FILE GEN_OPTIONS...: generates the set unless the cached one is current.
make_set() {
  local name=$1 roads=$2
  shift 2
  local dir=$data/$name
  local stamp
  stamp="$(sha256sum <"$root/tools/gen_network.cpp" | cut -c1-64) $*"
  if [[ -f $dir/stamp && $(cat "$dir/stamp") == "$stamp" && -f $dir/$roads && -f $dir/plan.txt ]]; then
    return
  fi
  rm -rf "$dir"
  "$bin/gen_network" "$@" --roads "$roads" --out "$dir" >/dev/null
  printf '%s\n' "$stamp" >"$dir/stamp"
}

value() { awk -v k="$2" '$1 == k { print $2 }' "$data/$1/summary.txt"; }

# sizes_as_planned SET: the track files in the run folder are those of the plan, with its sizes.
sizes_as_planned() {
  local planned actual
  planned=$(awk '{ n = $0; sub(/^[0-9]+ /, "", n); s[n] += $1 } END { for (k in s) print s[k] " " k }' \
    "$data/$1/plan.txt" | sort)
  actual=$(cd "$run_dir" && find . -type f -printf '%s %P\n' | sort)
  [[ $planned == "$actual" ]]
}

# A digest of every track file of the run folder (by name and content), and of the console.
output_digest() {
  (cd "$run_dir" && find . -type f -print0 | sort -z | xargs -0 -r sha256sum; sha256sum <"$1") |
    sha256sum | cut -c1-64
}

# run_roadtrk SET ROADS_FILE: one conversion in a fresh run folder, timed (seconds, rss_kb);
# checks its exit status, its standard error and the sizes of its track files.
run_roadtrk() {
  local set=$1 roads=$2 status=0
  fresh_run_dir
  printf '%s\n%s\n' "../$set/ledger.txt" "../$set/$roads" >"$data/answers.txt"
  pushd "$run_dir" >/dev/null
  timed "$bin/roadtrk" <"$data/answers.txt" >"$data/console.txt" 2>"$data/stderr.txt" ||
    status=$?
  popd >/dev/null
  if ((status != 0)) || [[ -s $data/stderr.txt ]]; then
    echo "roadtrk failed on $set (exit status $status):" >&2
    cat "$data/stderr.txt" >&2
    exit 1
  fi
  if ! sizes_as_planned "$set"; then
    echo "roadtrk's track files on $set differ from the plan (names or sizes)" >&2
    exit 1
  fi
}

# run_floor SET ROADS_FILE: the plan replayed in a fresh run folder, timed.
run_floor() {
  local set=$1 roads=$2 status=0
  fresh_run_dir
  pushd "$run_dir" >/dev/null
  timed "$bin/io_floor" "../$set/plan.txt" "../$set/$roads" "../$set/ledger.txt" >/dev/null ||
    status=$?
  popd >/dev/null
  if ((status != 0)); then
    echo "io_floor failed on $set (exit status $status)" >&2
    exit 1
  fi
  if ! sizes_as_planned "$set"; then
    echo "io_floor's files on $set differ from the plan" >&2
    exit 1
  fi
}

# ---- the plan against a real conversion ---------------------------------------------------------

check_plan() {
  local name=$1 roads=$2 typed
  typed="../$name/$roads"
  # The converter takes the datum block away when the typed name holds "2K"; so does the plan.
  local expect=1
  if [[ $typed == *2K* ]]; then expect=0; fi
  if [[ $(value "$name" datum_block) != "$expect" ]]; then
    echo "plan of $name assumes the wrong datum block for the name $typed" >&2
    exit 1
  fi
  run_roadtrk "$name" "$roads"
  echo "  $name: $(value "$name" track_files) track files, $(value "$name" track_bytes) bytes," \
    "datum block $( ((expect)) && echo yes || echo no): sizes as planned"
}

echo "== plan check against a real conversion"
make_set check roads.txt --links 3000 --routes 60 --points 6 --unlisted 5 --seed 7
make_set check2K roads2K.txt --links 3000 --routes 60 --points 6 --unlisted 5 --seed 7
check_plan check roads.txt
check_plan check2K roads2K.txt

# ---- timing -------------------------------------------------------------------------------------

declare -a table=()
for set in $sets; do
  case $set in
    network | long) make_set "$set" roads.txt --set "$set" ;;
    page) continue ;;
    *) echo "unknown set $set" >&2; exit 2 ;;
  esac
  cat "$data/$set/roads.txt" "$data/$set/ledger.txt" >/dev/null  # into the page cache
  echo "== $set: $(value "$set" links) links, $(value "$set" points) points," \
    "$(value "$set" track_files) track files, $runs runs of each"
  road_times=() floor_times=() peak_kb=0 first_digest=""
  for ((i = 1; i <= runs; i++)); do
    run_roadtrk "$set" roads.txt
    road_s=$seconds
    road_times+=("$seconds")
    if ((rss_kb > peak_kb)); then peak_kb=$rss_kb; fi
    digest=$(output_digest "$data/console.txt")
    if [[ -z $first_digest ]]; then
      first_digest=$digest
    elif [[ $digest != "$first_digest" ]]; then
      echo "roadtrk run $i on $set gave other bytes than run 1" >&2
      exit 1
    fi
    run_floor "$set" roads.txt
    floor_times+=("$seconds")
    echo "  run $i: roadtrk $road_s s, floor $seconds s"
  done
  rm -rf "$run_dir"
  if ((runs > 1)); then
    echo "  all $runs roadtrk runs gave the same bytes (track files and console): $first_digest"
  fi

  road=$(median "${road_times[@]}")
  floor=$(median "${floor_times[@]}")
  table+=("$(awk -v set="$set" -v lb="$(value "$set" ledger_bytes)" \
    -v nb="$(value "$set" node_link_bytes)" -v ob="$(value "$set" track_bytes)" \
    -v links="$(value "$set" links)" -v points="$(value "$set" points)" \
    -v road="$road" -v floor="$floor" -v rss="$peak_kb" -v tool="$rss_tool" 'BEGIN {
      mb = (lb + nb) / 1e6
      printf "%-8s %8.1f %8.1f %8d %9d %9.3f %8.3f %6.2f %7.1f %10.0f %9s", set, mb, ob / 1e6,
        links, points, road, floor, (floor > 0 ? road / floor : 0), (road > 0 ? mb / road : 0),
        (road > 0 ? points / road : 0), (tool == "none" ? "n/a" : sprintf("%.1f", rss / 1024))
    }')")
done

echo
echo "roadtrk against the I/O floor: medians of $runs runs each (wall time)"
printf '%-8s %8s %8s %8s %9s %9s %8s %6s %7s %10s %9s\n' set "in MB" "out MB" links points \
  "roadtrk s" "floor s" ratio "in MB/s" "points/s" "RSS MiB"
printf '%s\n' "${table[@]}"
echo "(in MB: ledger and node-link file; out MB: track files; points: all shape points read;"
echo " RSS: peak resident memory of roadtrk over its runs)"

# ---- roadtrk-export against GDAL ----------------------------------------------------------------

# Each set's track files (Tokyo datum; the network set some 2,000 files of many links of a few
# points, the long set some 200 files of few long segments) to GPX 1.1, GeoJSON, KML, GeoPackage,
# FlatGeobuf and Shapefile:
# roadtrk-export -f FORMAT (GSI's grids, the default) against ogr2ogr -f FORMAT doing the same work
# with -s_srs EPSG:4301 -t_srs EPSG:6668 over the same tracks as CSV with a WKT MULTILINESTRING per
# track file (written here once, names in UTF-8). ogr2ogr gets the same two grids, copied into a
# PROJ_DATA folder under the names of PROJ's database (before PROJ's own folder, for proj.db).
# Runs alternate, BENCH_RUNS of each per format; the ratio is that of the medians. Then, for the
# long set, the fallback count and the SVG map's size; then the HTML page of a national network.
# GeoPackage, FlatGeobuf and Shapefile are written by GDAL in both; the export's part is the
# parsing and the datum work, and the attributes.
export_formats=(gpx:GPX geojson:GeoJSON kml:KML gpkg:GPKG fgb:FlatGeobuf "shp:ESRI Shapefile")
declare -a export_table=()

# track_files SET: the set's track files, converted once into build/bench-data/SET-tracks; sets
# the array files.
track_files() {
  local set=$1 tracks=$data/$1-tracks stamp
  stamp=$(cat "$data/$set/stamp")
  if [[ ! -f $tracks/stamp || $(cat "$tracks/stamp") != "$stamp" ]]; then
    rm -rf "$tracks" "$tracks.csv"
    mkdir -p "$tracks"
    (cd "$tracks" && printf '%s\n%s\n' "../$set/ledger.txt" "../$set/roads.txt" | "$bin/roadtrk" >/dev/null)
    printf '%s\n' "$stamp" >"$tracks/stamp"
  fi
  files=("$tracks"/*.trk)
}

# tracks_csv SET: the CSV of the set's track files for ogr2ogr, written once; prints its name.
tracks_csv() {
  local csv=$data/$1-tracks.csv
  if [[ ! -f $csv ]]; then
    awk 'BEGIN { print "WKT,name" }
      FNR == 1 { if (NR > 1) finish(); geom = ""; seg = ""; name = FILENAME
                 sub(/.*\//, "", name); sub(/\.trk$/, "", name) }
      { sub(/\r$/, "") }
      /^H  .*\([0-9]+\)$/ { if (seg != "") geom = geom (geom == "" ? "" : ",") "(" seg ")"; seg = "" }
      /^T  / { seg = seg (seg == "" ? "" : ",") substr($3, 2) " " substr($2, 2) }
      function finish() {
        if (seg != "") geom = geom (geom == "" ? "" : ",") "(" seg ")"
        printf "\"MULTILINESTRING (%s)\",\"%s\"\n", geom, name; seg = ""
      }
      END { finish() }' "${files[@]}" | iconv -f CP932 -t UTF-8 >"$csv.tmp"
    mv "$csv.tmp" "$csv"
  fi
  printf '%s\n' "$csv"
}

# export_set SET: each format against ogr2ogr on the set's track files, runs alternating.
export_set() {
  local set=$1 files csv
  track_files "$set"
  csv=$(tracks_csv "$set")
  local proj_data=$data/proj-data
  mkdir -p "$proj_data"
  cp "$root/datum-grids/TKY2JGD.tif" "$proj_data/tky2jgd.gsb"
  cp "$root/datum-grids/touhokutaiheiyouoki2011.tif" "$proj_data/touhokutaiheiyouoki2011.gsb"
  local pair ours_fmt gdal_fmt points=0
  for pair in "${export_formats[@]}"; do
    ours_fmt=${pair%%:*} gdal_fmt=${pair#*:}
    echo
    echo "== roadtrk-export -f $ours_fmt against ogr2ogr -f $gdal_fmt, Tokyo to JGD2011 by GSI's" \
      "grids: ${#files[@]} track files of the $set set, $runs runs of each"
    local ours=() gdal=() ours_kb=0 gdal_kb=0 i ours_s
    local out=$data/export.$ours_fmt gdal_out=$data/gdal.$ours_fmt
    for ((i = 1; i <= runs; i++)); do
      rm -f "$out" "$gdal_out" "${out%.*}".{shx,dbf,prj,cpg} "${gdal_out%.*}".{shx,dbf,prj,cpg}
      sync
      timed "$bin/roadtrk-export" --datum-shift=grid -f "$ours_fmt" -o "$out" "${files[@]}" \
        2>"$data/export-stderr.txt" ||
        { cat "$data/export-stderr.txt" >&2; echo "roadtrk-export failed" >&2; exit 1; }
      ours+=("$seconds")
      if ((rss_kb > ours_kb)); then ours_kb=$rss_kb; fi
      ours_s=$seconds
      sync
      PROJ_DATA="$proj_data:${PROJ_DATA:-/usr/share/proj}" timed ogr2ogr -f "$gdal_fmt" \
        -s_srs EPSG:4301 -t_srs EPSG:6668 -nlt MULTILINESTRING -oo GEOM_POSSIBLE_NAMES=WKT \
        -oo KEEP_GEOM_COLUMNS=NO "$gdal_out" "$csv" 2>"$data/gdal-stderr.txt" ||
        { cat "$data/gdal-stderr.txt" >&2; echo "ogr2ogr failed" >&2; exit 1; }
      gdal+=("$seconds")
      if ((rss_kb > gdal_kb)); then gdal_kb=$rss_kb; fi
      echo "  run $i: roadtrk-export $ours_s s, ogr2ogr $seconds s"
    done
    # GPX has one element per point in both: the check that both wrote every point.
    if [[ $ours_fmt == gpx ]]; then
      points=$(grep -c '<trkpt ' "$out")
      if [[ $points != "$(grep -c '<trkpt ' "$gdal_out")" ]]; then
        echo "the two GPX files hold $points and $(grep -c '<trkpt ' "$gdal_out") points" >&2
        exit 1
      fi
      echo "  $(grep -o '^roadtrk-export: [0-9]* points\? lie' "$data/export-stderr.txt" |
        sed 's/^roadtrk-export: //; s/ lie$//') took the three shifts (TKY2JGD holds no data there)"
    fi
    rm -f "$out" "$gdal_out" "${out%.*}".{shx,dbf,prj,cpg} "${gdal_out%.*}".{shx,dbf,prj,cpg}
    export_table+=("$(awk -v set="$set" -v f="$ours_fmt" -v a="$(median "${ours[@]}")" \
      -v b="$(median "${gdal[@]}")" -v ra="$ours_kb" -v rb="$gdal_kb" -v p="$points" \
      -v tool="$rss_tool" 'BEGIN {
        rss = (tool == "none") ? "n/a" : sprintf("%.1f", ra / 1024)
        grss = (tool == "none") ? "n/a" : sprintf("%.1f", rb / 1024)
        printf "%-8s %-8s %9.3f %9.3f %7.3f %9d %12.1f %9s %9s", set, f, a, b,
          (b > 0 ? a / b : 0), p, (p > 0 ? a / p * 1e9 : 0), rss, grss
      }')")
  done
}

export_bench() {
  local set
  for set in $sets; do [[ $set == page ]] || export_set "$set"; done
  echo
  echo "roadtrk-export against ogr2ogr, the same grids: medians of $runs alternating runs each"
  printf '%-8s %-8s %9s %9s %7s %9s %12s %9s %9s\n' set format "export s" "GDAL s" ratio points \
    "ns/point" "RSS MiB" "GDAL MiB"
  printf '%s\n' "${export_table[@]}"
  echo "(goals: ratio at most 0.10 on both sets, the export's RSS at most 32 MiB; gpkg, fgb and"
  echo " shp, which GDAL writes in both, at most 0.50, the export's RSS flat in the input)"
  if [[ " $sets " != *" long "* ]]; then return; fi
  local files
  track_files long
  "$bin/roadtrk-export" -f svg -o "$data/export.svg" "${files[@]}" 2>/dev/null
  awk -v svg="$(stat -c %s "$data/export.svg")" \
    'BEGIN { printf "SVG map of the long set: %.2f MB (goal: under 5 MB)\n", svg / 1e6 }'
}

# page_bench: the HTML page of a national network, 1M links (some 5.4 million points, 900,000
# segments, 3,540 routes): its export (time, peak memory), its size and points, and, with node and
# tests/export/page's npm packages, bench/page_bench.js in headless chromium: its first draw
# against a page with no points, its pans at the national view and at zoom 16, a jump to zoom 16
# and its JavaScript heap. BENCH_PAGE_SHOT=FILE keeps its town at zoom 14 (the README's).
page_bench() {
  local page=$data/export.html empty=$data/empty.html files
  make_set page roads.txt --set network --links 1000000 --routes 3528 --unlisted 12
  track_files page
  echo
  echo "== the page of $(value page links) links: ${#files[@]} track files"
  timed "$bin/roadtrk-export" -q -f html -o "$page" "${files[@]}" 2>/dev/null ||
    { echo "roadtrk-export -f html failed" >&2; exit 1; }
  local points
  points=$(cat "${files[@]}" | grep -c '^T ')
  awk -v s="$seconds" -v kb="$rss_kb" -v bytes="$(stat -c %s "$page")" -v points="$points" \
    -v drawn="$(grep -o '"drawn_points":[0-9]*' "$page" | head -n 1 | cut -d: -f2)" \
    -v tolerance="$(grep -o '"tolerance_m":[0-9.e+-]*' "$page" | head -n 1 | cut -d: -f2)" 'BEGIN {
      printf "HTML page: %.2f MB (goal: at most 40 MB), %d of the track files'"'"' %d points in it, " \
        "tolerance %s m; export %.3f s, RSS %.1f MiB\n", bytes / 1e6, drawn, points, tolerance, s,
        kb / 1024
    }'
  if ! command -v node >/dev/null || [[ ! -d $root/tests/export/page/node_modules/playwright-core ]]; then
    echo "(the page in chromium: needs node and npm ci --prefix tests/export/page)"
    return
  fi
  printf 'H  EMPTY(0001)\r\n' >"$data/empty.trk"
  "$bin/roadtrk-export" -q -f html -o "$empty" "$data/empty.trk"
  local shot=()
  [[ -z ${BENCH_PAGE_SHOT:-} ]] || shot=(--screenshot "$BENCH_PAGE_SHOT")
  node "$root/bench/page_bench.js" "$page" "$empty" "$points" --runs 3 "${shot[@]}" |
    sed 's/^/  /'
}

if [[ -x $bin/roadtrk-export ]] && [[ " $sets " == *" page "* ]]; then page_bench; fi

if [[ -x $bin/roadtrk-export ]] && command -v ogr2ogr >/dev/null; then
  export_bench
else
  echo
  echo "(roadtrk-export against GDAL: needs $bin/roadtrk-export and ogr2ogr)"
fi

# ---- micro-benchmarks ---------------------------------------------------------------------------

if [[ -x $bin/micro_bench ]]; then
  echo
  echo "== micro-benchmarks"
  "$bin/micro_bench"
else
  echo
  echo "(no micro_bench in $bin: Google Benchmark missing or no bench/*_bench.cpp)"
fi
