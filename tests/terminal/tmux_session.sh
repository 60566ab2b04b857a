# What the terminal tests share, sourced by each: a tmux server of the test's own, and waits for
# what a pane shows (never for a time). Needs $work (a folder removed at the end) and $session.
. "$(dirname "$0")/../support/needs.sh"
needs tmux tmux
end_if_missing
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

tm() { tmux -S "$socket" "$@"; }
# What the pane has shown, its history too: once its command ends, tmux writes its own line at the
# bottom, which may scroll the first lines off the screen.
pane() { tm capture-pane -p -S - -t "$session"; }
# A session NAME of WIDTH columns and HEIGHT rows (30) running COMMAND; it stays when the command
# ends, however soon (the option is set in the same call as the session is made).
start() {
  session=$1
  tm -u new-session -d -s "$1" -x "$2" -y "${4:-30}" "$3" \; set-option -t "$1" remain-on-exit on
}
# Waits until the pane shows the text (a fixed string) at least COUNT times (1), at most 20 s.
await() {
  i=0
  until [ "$(pane | grep -cF -- "$1")" -ge "${2:-1}" ]; do
    i=$((i + 1))
    if [ "$i" -gt 200 ]; then
      echo "the terminal never showed: $1 (${2:-1} times)"
      pane
      exit 1
    fi
    sleep 0.1
  done
}
# Waits until the pane's command has ended, at most 20 s. tmux marks a pane dead once it has read
# all the command wrote, so the pane is whole then.
await_dead() {
  i=0
  until [ "$(tm display-message -p -t "$session" '#{pane_dead}')" = 1 ]; do
    i=$((i + 1))
    [ "$i" -le 200 ] || fail "the command in the pane never ended"
    sleep 0.1
  done
}
# Waits until FILE holds the text (a fixed string), at most 20 s.
await_in() {
  i=0
  until grep -qF -- "$2" "$1" 2>/dev/null; do
    i=$((i + 1))
    [ "$i" -le 200 ] || fail "$1 never held: $2"
    sleep 0.1
  done
}
fail() {
  echo "$1"
  pane
  exit 1
}
