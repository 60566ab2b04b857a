#!/bin/sh
# -q's progress line in a real terminal (tmux) of 40 columns: each redraw fits one row, so clearing
# it leaves nothing behind; and a dumb terminal (TERM=dumb) gets no control sequence, its line
# blanked out by spaces instead.
# Usage: progress_line_test.sh ROADTRK SAMPLES_DIR
set -eu
roadtrk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
samples=$(cd "$2" && pwd)
work=$(mktemp -d)
. "$(dirname "$0")/tmux_session.sh"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
esc=$(printf '\033')

for term in xterm dumb; do
  run="$work/$term"
  mkdir "$run"
  cp "$samples/ledger.txt" "$run/"
  mkfifo "$run/roads.txt"
  # The run waits for a line first, so that the pane's bytes are logged from its start.
  start "$term" 40 "cd '$run' && read go && TERM=$term '$roadtrk' -q ledger.txt roads.txt; echo \"status=\$?\""
  tm pipe-pane -t "$term" -o "cat >'$run/bytes'"
  tm send-keys -t "$term" Enter
  # The node-link file held open in the middle: the run waits there with its line drawn.
  exec 3>"$run/roads.txt"
  head -n 80 "$samples/roads.txt" >&3
  await " of 28 links"
  pane | grep -qxE "roadtrk: [0-9]+ of 28 links, [0-9]+ routes" ||
    fail "$term: the progress line is not fitted to 39 columns"
  tail -n +81 "$samples/roads.txt" >&3
  exec 3>&-
  await "status="
  pane | grep -qxF "status=0" || fail "$term: the run failed"
  if pane | grep -qF " of 28 links"; then fail "$term: the progress line left a row behind"; fi
  pane | grep -qE "^roadtrk: [0-9]+ routes, [0-9]+ links converted" || fail "$term: no summary"
  # The pane's bytes reach the log through a process of their own: they are all there once the
  # last line is.
  await_in "$run/bytes" "status="
  if [ "$term" = dumb ] && grep -qF "$esc" "$run/bytes"; then
    od -c "$run/bytes" | head -20
    fail "a control sequence sent to a dumb terminal"
  fi
done
echo "progress line checks passed"
