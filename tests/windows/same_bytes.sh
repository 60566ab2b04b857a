#!/bin/sh
# Converts the sample data with a native roadtrk and with the Windows one (under an emulator) and
# compares what the two runs leave: standard output, standard error, exit status and the track
# files, byte for byte. The Windows run's file names reach the Linux file system in UTF-8, the
# native run's in Shift-JIS (code page 932), so names are compared after converting the latter.
# Usage: same_bytes.sh NATIVE SAMPLES_DIR WINDOWS_EXE EMULATOR...
set -u
native=$1 samples=$2 exe=$3
shift 3
if [ ! -x "$native" ]; then
  echo "no native roadtrk at $native (make build): skipped"
  exit 77
fi
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
mkdir "$work/native" "$work/windows"
for side in native windows; do
  cp "$samples/ledger.txt" "$samples/roads.txt" "$work/$side/" || exit 2
done
# The native run in its Shift-JIS mode, whatever the locale (a UTF-8 one would choose UTF-8).
(cd "$work/native" && printf 'ledger.txt\nroads.txt\n' | LC_ALL=C "$native" > .out 2> .err
 echo $? > .status)
(cd "$work/windows" && printf 'ledger.txt\nroads.txt\n' | "$@" "$exe" > .out 2> .err; echo $? > .status)

failed=0
for f in .out .err .status; do
  if ! cmp "$work/native/$f" "$work/windows/$f"; then
    echo "differs: $f"
    failed=1
  fi
done
count=0
for path in "$work/native"/*.trk; do
  [ -e "$path" ] || continue
  name=$(basename "$path")
  utf8=$(printf '%s' "$name" | iconv -f CP932 -t UTF-8) || { echo "not CP932: $name"; failed=1; continue; }
  if [ ! -f "$work/windows/$utf8" ]; then
    echo "missing in the Windows run: $utf8"
    failed=1
  elif ! cmp "$path" "$work/windows/$utf8"; then
    failed=1
  fi
  count=$((count + 1))
done
made=$(ls "$work/windows" | grep -c '\.trk$')
if [ "$made" -ne "$count" ]; then
  echo "track files: $count native, $made Windows"
  failed=1
fi
if [ "$count" -eq 0 ]; then
  echo "no track file made: nothing compared"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "same bytes: console, diagnostics, status and $count track files"
exit "$failed"
