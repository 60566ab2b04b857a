# What the terminal tests share, sourced by each: a tmux server of the test's own, and waits for
# what a pane shows (never for a time). Needs $work (a folder removed at the end) and $session.
. "$(dirname "$0")/../support/needs.sh"
needs tmux tmux
end_if_missing
socket="$work/tmux.socket"
trap 'tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

tm() { tmux -S "$socket" "$@"; }
pane() { tm capture-pane -p -t "$session"; }
# A session of WIDTH columns running COMMAND; it stays when the command ends.
start() {
  session=$1
  tm -u new-session -d -s "$1" -x "$2" -y 30 "$3"
  tm set-option -t "$1" remain-on-exit on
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
fail() {
  echo "$1"
  pane
  exit 1
}
