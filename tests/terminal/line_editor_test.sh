#!/bin/sh
# roadtrk's line editor in a real terminal (tmux): a stop (control-Z) and `fg` at a prompt give the
# prompt back, redrawn and editing again (Tab completes); and a typed line that is not in the
# locale's code reaches the run byte for byte, as it does through a pipe: the same status and
# the same diagnostic.
# Usage: line_editor_test.sh ROADTRK SAMPLES_DIR
set -eu
roadtrk=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
samples=$(cd "$2" && pwd)
work=$(mktemp -d)
. "$(dirname "$0")/tmux_session.sh"
mkdir "$work/run"
cp "$samples/ledger.txt" "$samples/roads.txt" "$work/run/"
# The locale of a Japanese user where the system has it; any UTF-8 locale decodes the same.
if locale -a 2>/dev/null | grep -qix "ja_JP.utf-\{0,1\}8"; then
  export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
else
  export LANG=C.UTF-8 LC_ALL=C.UTF-8
fi

# control-Z at the first prompt of a job-control shell, then fg.
start stop 100 "cd '$work/run' && PS1='ready> ' bash --norc -i"
await "ready>"
tm send-keys -t stop "'$roadtrk'" Enter
await "リンク台帳ファイル名 >>"
tm send-keys -t stop C-z
await "[1]+"
tm send-keys -t stop fg Enter
# The prompt drawn anew below the shell's lines; Tab only completes where the editor reads again.
await "リンク台帳ファイル名 >>" 2
tm send-keys -t stop "led" Tab
await "リンク台帳ファイル名 >> ledger.txt"
tm send-keys -t stop Enter
await "ノード・リンクファイル名 >>"
tm send-keys -t stop "roads.txt" Enter
await "ready>" 3
tm send-keys -t stop "echo \"status=\$?\"" Enter
await "status="
pane | grep -qxF "status=0" || fail "the run after fg did not end with status 0"
[ -f "$work/run/00246国道246号青山通り.trk" ] || fail "no track file after fg"
# The shell's own modes back once the run ended: a line typed now is echoed and read by the shell.
tm send-keys -t stop "echo typed-after" Enter
await "typed-after" 2

# Bytes that are not UTF-8 before a name: typed at the prompt, and through a pipe.
mkdir "$work/bytes"
cp "$samples/ledger.txt" "$samples/roads.txt" "$work/bytes/"
printf '\377\376ledger.txt' >"$work/typed"
start bytes 100 "cd '$work/bytes' && '$roadtrk' 2>'$work/typed.err'; echo \"status=\$?\""
await "リンク台帳ファイル名 >>"
# A paste hands the pane the bytes as they are; keys would be taken as characters first.
tm load-buffer "$work/typed"
tm paste-buffer -d -t bytes
tm send-keys -t bytes Enter "roads.txt" Enter
await "status="
typed_status=$(pane | sed -n 's/^status=//p')
piped_status=0
(cd "$work/bytes" && { cat "$work/typed"; printf '\nroads.txt\n'; } | "$roadtrk" >/dev/null 2>"$work/piped.err") ||
  piped_status=$?
[ "$piped_status" -ne 0 ] || fail "the piped name was opened: the check proves nothing"
[ "$typed_status" = "$piped_status" ] || fail "typed: status $typed_status, piped: $piped_status"
cmp "$work/typed.err" "$work/piped.err" || {
  echo "typed:"; cat "$work/typed.err"; echo "piped:"; cat "$work/piped.err"; exit 1
}
if ls "$work/bytes" | grep -q '\.trk$'; then fail "the typed line opened ledger.txt"; fi
echo "line editor checks passed"
