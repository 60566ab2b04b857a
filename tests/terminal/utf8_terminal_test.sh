#!/bin/sh
# roadtrk in a real terminal (tmux): in UTF-8 mode the Japanese prompts and route names show as
# text, a Japanese file name typed at the prompt is found, and control-C at a prompt ends the run
# with status 130, which stops a batch loop.
# Usage: utf8_terminal_test.sh ROADTRK SAMPLES_DIR
set -eu
roadtrk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
samples=$(cd "$2" && pwd)
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }

work=$(mktemp -d)
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir "$work/run"
cp "$samples/ledger.txt" "$work/run/台帳.txt"
cp "$samples/roads.txt" "$work/run/roads.txt"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

session=t1
pane() { tmux -S "$socket" capture-pane -p -t "$session"; }
# Waits until the pane shows the text (a fixed string), at most 20 s.
await() {
  i=0
  until pane | grep -qF -- "$1"; do
    i=$((i + 1))
    if [ "$i" -gt 200 ]; then
      echo "the terminal never showed: $1"
      pane
      exit 1
    fi
    sleep 0.1
  done
}

# A conversion with the names typed at the prompts.
tmux -S "$socket" -u new-session -d -s t1 -x 100 -y 40 \
  "cd '$work/run' && '$roadtrk' --utf8; echo \"status=\$?\"; sleep 60"
await "リンク台帳ファイル名 >>"
tmux -S "$socket" send-keys -t "$session" "台帳.txt" Enter
await "ノード・リンクファイル名 >>"
tmux -S "$socket" send-keys -t "$session" "roads.txt" Enter
await "status="
screen=$(pane)
for text in "MAX SEQ OF NODE:     29" "国道246号" "青山通り" "甲州街道" "無名" "status=0"; do
  printf '%s\n' "$screen" | grep -qF -- "$text" || { echo "not on the screen: $text"; printf '%s\n' "$screen"; exit 1; }
done
for name in 00020国道20号甲州街道.trk 00246国道246号青山通り.trk 91011無名.trk; do
  [ -f "$work/run/$name" ] || { echo "no track file $name"; ls "$work/run"; exit 1; }
done

# control-C at the first prompt of a batch loop: status 130, and the loop stops.
session=t2
tmux -S "$socket" -u new-session -d -s t2 -x 100 -y 40 \
  "cd '$work/run' && for n in 1 2 3; do '$roadtrk' --utf8; s=\$?; echo \"run \$n: \$s\"; [ \$s -eq 0 ] || break; done; echo loop-over; sleep 60"
await "リンク台帳ファイル名 >>"
tmux -S "$socket" send-keys -t "$session" C-c
await "loop-over"
screen=$(pane)
printf '%s\n' "$screen" | grep -qF "run 1: 130" || { echo "control-C did not end with 130"; printf '%s\n' "$screen"; exit 1; }
if printf '%s\n' "$screen" | grep -qF "run 2"; then echo "the loop went on"; exit 1; fi
printf '%s\n' "$screen" | grep -qF "program aborting due to control-C event" || { echo "no event message"; exit 1; }
echo "terminal checks passed"
