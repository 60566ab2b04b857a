#!/bin/sh
# roadtrk in a real terminal (tmux): in UTF-8 mode the Japanese prompts and route names show as
# text, a Japanese file name typed at the prompt is found, and control-C at a prompt ends the run
# with status 130, which stops a batch loop. A UTF-8 locale alone gives that mode; the prompts
# complete file names with Tab and recall earlier lines; a control-C ends the run by its signal, so
# an interactive loop stops without a guard; -q draws a progress line, then its summary.
# Usage: utf8_terminal_test.sh ROADTRK SAMPLES_DIR
set -eu
roadtrk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
samples=$(cd "$2" && pwd)
. "$(dirname "$0")/../support/needs.sh"
needs tmux tmux
end_if_missing

work=$(mktemp -d)
. "$(dirname "$0")/tmux_session.sh"
mkdir "$work/run"
cp "$samples/ledger.txt" "$work/run/台帳.txt"
cp "$samples/roads.txt" "$work/run/roads.txt"
export LANG=C.UTF-8 LC_ALL=C.UTF-8

# A conversion with the names typed at the prompts.
start t1 100 "cd '$work/run' && '$roadtrk' --utf8; echo \"status=\$?\"" 40
await "リンク台帳ファイル名 >>"
tm send-keys -t "$session" "台帳.txt" Enter
await "ノード・リンクファイル名 >>"
tm send-keys -t "$session" "roads.txt" Enter
await "status="
screen=$(pane)
for text in "MAX SEQ OF NODE:     29" "国道246号" "青山通り" "甲州街道" "無名" "status=0"; do
  printf '%s\n' "$screen" | grep -qF -- "$text" || { echo "not on the screen: $text"; printf '%s\n' "$screen"; exit 1; }
done
for name in 00020国道20号甲州街道.trk 00246国道246号青山通り.trk 91011無名.trk; do
  [ -f "$work/run/$name" ] || { echo "no track file $name"; ls "$work/run"; exit 1; }
done

# control-C at the first prompt of a script's loop: roadtrk ends by SIGINT, so the shell running
# the loop stops too, with no guard in the loop: the shell ends as well (the pane stays to tell
# so).
start t2 100 "cd '$work/run' && for n in 1 2 3; do '$roadtrk' --utf8; echo \"run \$n: \$?\"; done; echo loop-over" 40
await "リンク台帳ファイル名 >>"
tm send-keys -t "$session" C-c
# Once the pane is dead, all the shell wrote has been read into it: what it shows is whole.
await_dead
if pane | grep -qE "run 1|loop-over"; then echo "the loop went on"; pane; exit 1; fi

# The locale alone gives the UTF-8 mode; Tab completes "led" to ledger.txt, and the up arrow at the
# second prompt recalls the first line, edited there into the node-link file's name.
cp "$samples/ledger.txt" "$work/run/ledger.txt"
mkdir "$work/run3"
cp "$samples/ledger.txt" "$samples/roads.txt" "$work/run3/"
start t3 100 "cd '$work/run3' && '$roadtrk'; echo \"status=\$?\"" 40
await "リンク台帳ファイル名 >>"
tm send-keys -t "$session" "led" Tab
await "ledger.txt"
tm send-keys -t "$session" Enter
await "ノード・リンクファイル名 >>"
# Up recalls "ledger.txt", seen on the second prompt's line before anything else is typed;
# control-U clears the line, which is then typed anew.
tm send-keys -t "$session" Up
await "ノード・リンクファイル名 >> ledger.txt"
tm send-keys -t "$session" C-u "roads.txt" Enter
await "status="
screen=$(pane)
for text in "リンク台帳ファイル名 >> ledger.txt" "ノード・リンクファイル名 >> roads.txt" \
  "MAX SEQ OF NODE:     29" "国道246号" "status=0"; do
  printf '%s\n' "$screen" | grep -qF -- "$text" || { echo "not on the screen: $text"; printf '%s\n' "$screen"; exit 1; }
done
# The echo record of each name on a line of its own, as without the editor.
printf '%s\n' "$screen" | grep -qx "ledger.txt" || { echo "no echo of the completed name"; exit 1; }
[ -f "$work/run3/00246国道246号青山通り.trk" ] || { echo "no track file in UTF-8"; ls "$work/run3"; exit 1; }

# An interactive shell's loop, without any guard: control-C ends roadtrk by its signal, and the
# shell leaves the loop; $? is 130.
mkdir "$work/run4"
start t4 100 "cd '$work/run4' && PS1='ready> ' bash --norc -i" 40
await "ready>"
tm send-keys -t "$session" "for n in 1 2 3; do '$roadtrk'; echo \"run \$n\"; done; echo loop-over" Enter
await "リンク台帳ファイル名 >>"
tm send-keys -t "$session" C-c
await "program aborting due to control-C event"
# The shell's next prompt: it has left the loop (had it gone on, roadtrk would prompt instead).
await "ready>" 2
tm send-keys -t "$session" "echo \"status=\$?\"" Enter
await "status="
screen=$(pane)
printf '%s\n' "$screen" | grep -qF "status=130" || { echo "control-C did not end with 130"; printf '%s\n' "$screen"; exit 1; }
if printf '%s\n' "$screen" | grep -qxE "run 1|loop-over"; then echo "the loop went on"; printf '%s\n' "$screen"; exit 1; fi

# -q on a terminal: a progress line on standard error while the run goes, then the summary alone;
# no console records. The node-link file comes through a pipe held open, so the run waits in the
# middle of it and the progress line can be seen.
mkdir "$work/run5"
cp "$samples/ledger.txt" "$work/run5/"
mkfifo "$work/run5/roads.txt"
start t5 100 "cd '$work/run5' && '$roadtrk' -q ledger.txt roads.txt; echo \"status=\$?\"" 40
exec 3>"$work/run5/roads.txt"
head -n 80 "$samples/roads.txt" >&3
await "links, "
screen=$(pane)
printf '%s\n' "$screen" | grep -qE "roadtrk: [0-9]+ of 28 links, [0-9]+ routes, [0-9]+ files" || { echo "no progress line"; printf '%s\n' "$screen"; exit 1; }
tail -n +81 "$samples/roads.txt" >&3
exec 3>&-
await "status="
screen=$(pane)
printf '%s\n' "$screen" | grep -qE "^roadtrk: [0-9]+ routes, [0-9]+ links converted, [0-9]+ links skipped, [0-9]+ track files written, [0-9]+\.[0-9][0-9] seconds$" || { echo "no summary"; printf '%s\n' "$screen"; exit 1; }
if printf '%s\n' "$screen" | grep -qF "MAX SEQ"; then echo "console records in a quiet run"; exit 1; fi
if printf '%s\n' "$screen" | grep -qF " of 28 links"; then echo "the progress line was left"; printf '%s\n' "$screen"; exit 1; fi
echo "terminal checks passed"
