#!/bin/sh
# roadtrk-export's progress line in a real terminal (tmux) beside what else the run says: --split
# draws it over all its documents and ends with one summary of them; a warning in the middle of
# the run (the grids not found) starts on a row of its own, the line cleared first; and control-C
# clears the line before the run ends, so that the shell's prompt starts the row.
# Usage: export_line_test.sh ROADTRK_EXPORT
set -eu
exporter=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
. "$(dirname "$0")/tmux_session.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

head='H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DEG\r\n\r\n'
# CHUNK's 1100 points: more than a piece of the reader's, so each chunk reaches the line.
points() {
  awk -v c="$1" 'BEGIN { for (i = 0; i < 1100; i++) printf "T  N35.%07d E139.%07d\r\n", c * 1100 + i, i }'
}
# feed FIFO: writes a track's head into FIFO, then points a chunk a poll until the pane shows the
# progress line; leaves FIFO open on descriptor 3 and the chunks written in $chunk.
feed() {
  exec 3>"$1"
  printf "$head"'H  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n' >&3
  chunk=0
  until pane | grep -qE "^roadtrk-export: [0-9]+ points"; do
    [ "$chunk" -le 200 ] || fail "$session: the progress line never showed"
    points "$chunk" >&3
    chunk=$((chunk + 1))
    sleep 0.1
  done
}
# The rows of the pane with the terminal's wrapping undone.
joined() { tm capture-pane -p -J -S - -t "$session"; }

# --split: the line while the first document's input is read, one summary of both at the end.
run="$work/split"
mkdir -p "$run/out"
mkfifo "$run/a.trk"
printf "$head"'H  00030OTHER(0001)\r\nT  N36.0 E140.0\r\nT  N36.1 E140.1\r\n' >"$run/b.trk"
start split 100 "cd '$run' && read go && TERM=xterm '$exporter' --split -o out a.trk b.trk; echo \"status=\$?\""
tm send-keys -t split Enter
feed "$run/a.trk"
exec 3>&-
await "status="
pane | grep -qxF "status=0" || fail "split: the run failed"
[ -f "$run/out/a.gpx" ] && [ -f "$run/out/b.gpx" ] || fail "split: the documents are not all there"
bytes=$(($(wc -c <"$run/out/a.gpx") + $(wc -c <"$run/out/b.gpx")))
joined | grep -qE "^roadtrk-export: 2 tracks, 2 segments, $((chunk * 1100 + 2)) points, 0 fallback points, $bytes bytes written" ||
  fail "split: no summary of both documents ($((chunk * 1100 + 2)) points, $bytes bytes)"
[ "$(joined | grep -c "bytes written")" -eq 1 ] || fail "split: more than one summary"
if pane | grep -qE "^roadtrk-export: [0-9]+ points"; then fail "split: the line left a row behind"; fi

# The grids not found, said when the second input's Tokyo datum first needs them while the line
# of the first input's points stands. The program is a copy away from its shipped grids, with no
# folder of PROJ's or the user's that holds them.
run="$work/warning"
mkdir -p "$run/bin" "$run/home" "$run/proj"
cp "$exporter" "$run/bin/"
mkfifo "$run/a.trk"
printf "$head"'H  R DATUM\r\nM  G Tokyo 116 +7.398450e+02 +1.003748e-05 -1.464140e+02 +5.073370e+02 +6.805070e+02\r\n\r\nH  00040TOKYO(0001)\r\nT  N35.6 E139.7\r\nT  N35.7 E139.8\r\n' >"$run/tokyo.trk"
start warning 100 "cd '$run' && read go && HOME='$run/home' XDG_DATA_HOME='$run/home' PROJ_DATA='$run/proj' TERM=xterm '$run/bin/$(basename "$exporter")' -o out.gpx a.trk tokyo.trk; echo \"status=\$?\""
tm send-keys -t warning Enter
feed "$run/a.trk"
exec 3>&-
await "status="
pane | grep -qxF "status=0" || fail "warning: the run failed"
joined | grep -qE "^roadtrk-export: GSI's datum grids are not found" ||
  fail "warning: the warning does not start its row"
if joined | grep -qE "points.*GSI's datum grids"; then fail "warning: the warning shares the line's row"; fi
if pane | grep -qE "^roadtrk-export: [0-9]+ points"; then fail "warning: the line left a row behind"; fi

# control-C while the line stands: the run ends by its signal, the line cleared, and the shell's
# next prompt starts a clean row.
run="$work/signal"
mkdir "$run"
mkfifo "$run/a.trk"
start signal 100 "cd '$run' && PS1='ready> ' bash --norc -i"
await "ready>"
tm send-keys -t signal "TERM=xterm '$exporter' -o out.gpx a.trk" Enter
feed "$run/a.trk"
tm send-keys -t signal C-c
await "ready>" 2
exec 3>&-
tm send-keys -t signal "echo \"status=\$?\"" Enter
await "status="
pane | grep -qF "status=130" || fail "signal: control-C did not end the run by its signal"
if pane | grep -qE "roadtrk-export: [0-9]+ points"; then fail "signal: the line stayed on its row"; fi
[ ! -e "$run/out.gpx" ] || fail "signal: a document was left"
echo "export line checks passed"
