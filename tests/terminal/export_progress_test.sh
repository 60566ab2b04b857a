#!/bin/sh
# roadtrk-export's progress line in a real terminal (tmux) of 40 columns: it is redrawn while a
# piped input is read, each redraw fits one row, clearing it leaves nothing behind, the summary
# follows; a dumb terminal (TERM=dumb) gets no control sequence; and -q says nothing of the run.
# Usage: export_progress_test.sh ROADTRK_EXPORT
set -eu
exporter=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
. "$(dirname "$0")/tmux_session.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
esc=$(printf '\033')

# CHUNK's 1100 points: more than a piece of the reader's, so each chunk reaches the line.
points() {
  awk -v c="$1" 'BEGIN { for (i = 0; i < 1100; i++) printf "T  N35.%07d E139.%07d\r\n", c * 1100 + i, i }'
}
# The number of points the line shows, or nothing while it shows none.
shown() { pane | sed -n 's/^roadtrk-export: \([0-9]*\) points$/\1/p' | tail -n 1; }

for term in xterm dumb; do
  run="$work/$term"
  mkdir "$run"
  mkfifo "$run/roads.trk"
  start "$term" 40 "cd '$run' && read go && TERM=$term '$exporter' -o roads.gpx roads.trk; echo \"status=\$?\""
  tm pipe-pane -t "$term" -o "cat >'$run/bytes'"
  tm send-keys -t "$term" Enter
  exec 3>"$run/roads.trk"
  printf 'H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\nU  LAT LON DEG\r\n\r\nH  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n' >&3
  # The reading thread hands points over a batch at a time (a few thousand): a chunk a poll until
  # the line shows the first of them.
  chunk=0
  until pane | grep -qF " points"; do
    [ "$chunk" -le 200 ] || fail "$term: the progress line never showed"
    points "$chunk" >&3
    chunk=$((chunk + 1))
    sleep 0.1
  done
  # Fitted to 39 columns, the line keeps its first item whole and drops the files and the pass.
  pane | grep -qxE "roadtrk-export: [0-9]+ points" ||
    fail "$term: the progress line is not fitted to 39 columns"
  first=$(shown)
  # More points until the line shows more of them: a chunk a poll, so that the tenth of a second
  # between redraws goes by while the input is read.
  until [ "$(shown)" != "$first" ]; do
    [ "$chunk" -le 200 ] || fail "$term: the progress line was never redrawn"
    points "$chunk" >&3
    chunk=$((chunk + 1))
    sleep 0.1
  done
  exec 3>&-
  await "status="
  pane | grep -qxF "status=0" || fail "$term: the run failed"
  if pane | grep -qxE "roadtrk-export: [0-9]+ points"; then
    fail "$term: the progress line left a row behind"
  fi
  # The summary wraps at 40 columns: its rows joined.
  tm capture-pane -p -J -S - -t "$session" |
    grep -qE "^roadtrk-export: 1 tracks, 1 segments, $((chunk * 1100)) points" ||
    fail "$term: no summary of the $((chunk * 1100)) points"
  await_in "$run/bytes" "status="
  if [ "$term" = dumb ] && grep -qF "$esc" "$run/bytes"; then
    od -c "$run/bytes" | head -20
    fail "a control sequence sent to a dumb terminal"
  fi
done
# -q: nothing of the run's own on a terminal either, neither the line nor the summary.
run="$work/quiet"
mkdir "$run"
{ printf 'H  SOFTWARE NAME & VERSION\r\nI  PCX5 2.09\r\n\r\nH  COORDINATE SYSTEM\r\n'
  printf 'U  LAT LON DEG\r\n\r\nH  00020ROAD(0001)\r\n\r\nH  LATITUDE    LONGITUDE\r\n'
  points 0; } >"$run/roads.trk"
start quiet 40 "cd '$run' && TERM=xterm '$exporter' -q -o roads.gpx roads.trk; echo \"status=\$?\""
await "status="
pane | grep -qxF "status=0" || fail "quiet: the run failed"
if pane | grep -qF "roadtrk-export:"; then pane; fail "quiet: -q still spoke of the run"; fi
echo "export progress line checks passed"
