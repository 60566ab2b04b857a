#!/bin/sh
# roadtrk-export for Windows (under the emulator) against the native build, byte for byte: every
# format of the sample data and of a generated set in the Tokyo datum, to -o and to standard
# output, with the grids beside the program, in an installed layout (PREFIX\share\roadtrk) and
# in "C:\Program Files\roadtrk" and a folder named in Japanese; missing grids; the failures that
# Windows can reach, each with its status and one line; replacing an output; a backslash path.
# Usage: export_same_bytes.sh NATIVE_ROADTRK NATIVE_EXPORT GEN_NETWORK SAMPLES GRIDS WINDOWS_EXE
#        EMULATOR...
set -u
roadtrk=$1 native=$2 gen=$3 samples=$4 grids=$5 exe=$6
shift 6
absolute() { case $1 in /*) printf '%s' "$1" ;; *) printf '%s/%s' "$(pwd)" "$1" ;; esac; }
roadtrk=$(absolute "$roadtrk") native=$(absolute "$native") gen=$(absolute "$gen")
samples=$(absolute "$samples") grids=$(absolute "$grids") exe=$(absolute "$exe")
for p in "$roadtrk" "$native"; do
  [ -x "$p" ] || { echo "no native program at $p (make build): skipped"; exit 77; }
done
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
failed=0
fail() { printf 'FAIL: %s\n' "$*"; failed=1; }

# The track files, under ASCII names: the emulator takes its arguments as UTF-8, and roadtrk's
# names are code page 932 bytes. The names inside the files are what the documents show.
mkdir "$work/data" "$work/gen"
(cd "$work/data" && cp "$samples/ledger.txt" "$samples/roads.txt" . &&
  LC_ALL=C "$roadtrk" --shift-jis ledger.txt roads.txt >/dev/null 2>&1)
i=0
for t in "$work/data"/*.trk; do i=$((i + 1)); mv "$t" "$work/data/t$i.trk"; done
[ "$i" -gt 0 ] || { echo "no track files from the samples"; exit 1; }
if [ -x "$gen" ]; then
  (cd "$work/gen" && "$gen" --links 3000 --out . >/dev/null 2>&1 &&
    LC_ALL=C "$roadtrk" --shift-jis ledger.txt roads.txt >/dev/null 2>&1)
  j=0
  for t in "$work/gen"/*.trk; do
    [ -e "$t" ] || break
    j=$((j + 1)); mv "$t" "$work/gen/g$j.trk"
  done
  [ "$j" -gt 0 ] || fail "the generated set made no track files"
fi

# Windows' layouts: the program with its grids beside it, and an installed tree.
beside="$work/Program Files/roadtrk"
japanese="$work/道路/地図"
mkdir -p "$beside" "$japanese" "$work/inst/bin" "$work/inst/share/roadtrk" "$work/nogrids"
for d in "$beside" "$japanese"; do cp "$exe" "$grids"/*.tif "$d/"; done
cp "$exe" "$work/inst/bin/"
cp "$grids"/*.tif "$work/inst/share/roadtrk/"
cp "$exe" "$work/nogrids/"

# The emulator's command and environment, as CTest gives them.
EMULATOR="$*"
emulate() { $EMULATOR "$@"; }

for set in data gen; do
  ls "$work/$set"/*.trk >/dev/null 2>&1 || continue
  for f in gpx geojson kml svg html; do
    for layout in "$beside" "$japanese" "$work/inst/bin"; do
      rm -f "$work/$set/n.$f" "$work/$set/w.$f"
      (cd "$work/$set" && "$native" -f "$f" -o "n.$f" ./*.trk 2>/dev/null)
      (cd "$work/$set" && emulate "$layout/roadtrk-export.exe" --datum-shift=grid -f "$f" -o "w.$f" $(ls *.trk) 2>"$work/w.err")
      n=$(cd "$work/$set" && "$native" --datum-shift=grid -f "$f" ./*.trk 2>/dev/null | cksum)
      cmp -s "$work/$set/n.$f" "$work/$set/w.$f" ||
        fail "$set $f to -o from $layout: differs ($(head -c 300 "$work/w.err"))"
      w=$(cd "$work/$set" && emulate "$layout/roadtrk-export.exe" --datum-shift=grid -f "$f" $(ls *.trk) 2>/dev/null | cksum)
      [ "$n" = "$w" ] || fail "$set $f to standard output from $layout: differs"
    done
  done
done

# Missing grids: auto takes the three shifts, as natively with no grids; grid fails (status 6).
cd "$work/data" || exit 2
mkdir -p "$work/nogrids-native"
cp "$native" "$work/nogrids-native/roadtrk-export"
for policy in auto grid; do
  "$work/nogrids-native/roadtrk-export" --datum-shift=$policy -f gpx $(ls *.trk) >"$work/n.out" 2>"$work/n.err"
  ns=$?
  emulate "$work/nogrids/roadtrk-export.exe" --datum-shift=$policy -f gpx $(ls *.trk) >"$work/w.out" 2>"$work/w.err"
  ws=$?
  [ "$ns" = "$ws" ] || fail "no grids, $policy: status $ns natively, $ws on Windows"
  [ "$policy" = auto ] && { cmp -s "$work/n.out" "$work/w.out" || fail "no grids, auto: differs"; }
  [ "$policy" = grid ] && { [ "$ws" = 6 ] || fail "no grids, grid: status $ws, not 6"; }
  # Where the message says the grids may go, it names the user's folders, not the build's.
  grep -q "PROJ's folders" "$work/w.err" || fail "no grids, $policy: no folders said: $(cat "$work/w.err")"
  grep -q "windows-libs" "$work/w.err" && fail "no grids, $policy: a folder of the build: $(cat "$work/w.err")"
done

# Replacing an output, through a backslash path.
mkdir -p sub
printf 'old\n' >sub/out.gpx
emulate "$beside/roadtrk-export.exe" -f gpx -o 'sub\out.gpx' $(ls *.trk) 2>/dev/null ||
  fail "replacing sub\\out.gpx: status $?"
"$native" -f gpx -o n.gpx ./*.trk 2>/dev/null
cmp -s n.gpx sub/out.gpx || fail "replacing sub\\out.gpx: not the document"
ls -a sub | grep -q '^\.out\.gpx\.' && fail "a temporary file is left in sub"

# Control-C mid-export (Wine makes SIGINT the console's control-C event): the run reads standard
# input from a FIFO that this script holds open after half of a track file, so it is surely in
# the middle of its work when the event comes, once its temporary file is there. It ends with
# status 130, the old output kept, and no temporary file left beside it or in the temporary
# folder (the copy of standard input the survey reads twice).
printf 'old\n' >kept.gpx
rm -f fifo
mkfifo fifo
temp=$(emulate cmd /c echo %TEMP% 2>/dev/null | tr -d '\r')
tempdir=$(emulate winepath -u "$temp" 2>/dev/null)
# The emulator's process itself takes the signal: the background job execs it.
(exec $EMULATOR "$beside/roadtrk-export.exe" -f gpx -o kept.gpx - <fifo >/dev/null 2>"$work/int.err") &
pid=$!
exec 3>fifo
half=$(($(wc -c <t1.trk) / 2))
head -c "$half" t1.trk >&3
waited=0
until ls -a | grep -q '^\.kept\.gpx\.'; do
  waited=$((waited + 1))
  [ "$waited" -lt 600 ] || break
  sleep 0.1  # polling the condition, not a delay that stands for it
done
if ls -a | grep -q '^\.kept\.gpx\.'; then
  kill -INT "$pid"
  wait "$pid"
  status=$?
  exec 3>&-
  [ "$status" = 130 ] || fail "control-C: status $status, not 130 ($(cat "$work/int.err"))"
  [ "$(cat kept.gpx)" = old ] || fail "control-C: the old output was not kept"
  ls -a | grep -q '^\.kept\.gpx\.' && fail "control-C: the temporary file is left"
  if [ -n "$tempdir" ] && [ -d "$tempdir" ]; then
    ls "$tempdir" | grep -q '^roadtrk-export' && fail "control-C: a copy is left in $tempdir"
  fi
else
  exec 3>&-
  wait "$pid"
  fail "control-C: the run made no temporary file ($(cat "$work/int.err"))"
fi

# Failures Windows can reach, each with its status and one line (a usage error adds the line
# that points to --help), the line the native build's byte for byte, but where Windows words the
# system's error otherwise: an input that is a folder cannot be opened there ("Permission denied"),
# and is opened but cannot be read here ("Is a directory"); the row says what each must end with.
mkdir -p afolder
printf 'garbage\n' >bad.trk
cp t1.trk in.txt
native_program=$native  # the rows' own column takes the name
while IFS='|' read -r label windows native args; do
  eval "set -- $args"
  "$native_program" "$@" >/dev/null 2>"$work/n.err"
  ns=$?
  emulate "$beside/roadtrk-export.exe" "$@" >/dev/null 2>"$work/w.err"
  ws=$?
  [ "$ns" = "$ws" ] || fail "$label: status $ns natively, $ws on Windows"
  [ "$ws" != 0 ] || fail "$label: no failure"
  [ "$(grep -cv '^Usage: ' "$work/w.err")" = 1 ] || fail "$label: not one line: $(cat "$work/w.err")"
  wline=$(head -n 1 "$work/w.err") nline=$(head -n 1 "$work/n.err")
  if [ -z "$windows" ]; then
    [ "$wline" = "$nline" ] || fail "$label: '$wline' on Windows, '$nline' natively"
  else
    case $wline in *"$windows") ;; *) fail "$label: '$wline' on Windows" ;; esac
    case $nline in *"$native") ;; *) fail "$label: '$nline' natively" ;; esac
  fi
done <<'ROWS'
missing input|||missing.trk
input a folder|cannot open: Permission denied|cannot read: Is a directory|afolder
not track text|||bad.trk
unknown format|||-f nosuch t1.trk
unknown option|||-x t1.trk
a bad --max-points|||--max-points=-5 t1.trk
an empty output name|||-o "" t1.trk
no format for the output's name|||-o out.txt t1.trk
standard input twice|||- -
output in a missing folder|||-o nofolder/x.gpx t1.trk
output over a track file|||-f gpx -o t2.trk t1.trk
output over its own input by another name|||-f gpx -o in.txt in.txt
ROWS
exit $failed
