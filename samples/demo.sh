#!/bin/sh
# Converts the bundled sample data in a scratch folder demo/ at the top of the repository and shows
# what the run did; given roadtrk-export too, exports the track files to demo/roads.gpx,
# demo/roads.svg and demo/roads.html. Usage: sh samples/demo.sh PATH/TO/roadtrk [PATH/TO/roadtrk-export]
# (`make demo` gives both)
#
# roadtrk never overwrites a track file, so the files of an earlier demo are removed first.
# Its run is the Shift-JIS one whatever the locale (--shift-jis); the console is shown converted
# to UTF-8 when iconv is at hand.
# The exit status is roadtrk's own when it fails.

if [ $# -ne 1 ] && [ $# -ne 2 ]; then
  echo "usage: sh samples/demo.sh PATH/TO/roadtrk [PATH/TO/roadtrk-export]" >&2
  exit 2
fi

here=$(cd "$(dirname "$0")" && pwd) || exit 2
root=$(dirname "$here")
case $1 in
  /*) program=$1 ;;
  *) program=$(pwd)/$1 ;;
esac
if [ ! -x "$program" ]; then
  echo "demo: no program at $1 (build it first: make build)" >&2
  exit 2
fi
exporter=
if [ $# -eq 2 ]; then
  case $2 in
    /*) exporter=$2 ;;
    *) exporter=$(pwd)/$2 ;;
  esac
  if [ ! -x "$exporter" ]; then
    echo "demo: no program at $2 (build it first: make build)" >&2
    exit 2
  fi
fi

# Shows Shift-JIS text on standard input as UTF-8 without carriage returns; as it is when iconv is
# missing or cannot convert it. Works in the demo folder (its scratch files start with a dot).
show() {
  cat > .show.sjis
  if command -v iconv > /dev/null 2>&1 && iconv -f CP932 -t UTF-8 < .show.sjis > .show.utf8 2> /dev/null; then
    tr -d '\r' < .show.utf8
  else
    tr -d '\r' < .show.sjis
  fi
  rm -f .show.sjis .show.utf8
}

demo=$root/demo
rm -rf "$demo" || exit 2
mkdir "$demo" || exit 2
cp "$here/ledger.txt" "$here/roads.txt" "$demo/" || exit 2
cd "$demo" || exit 2

printf '%s\n' "== printf '%s\\n%s\\n' ledger.txt roads.txt | roadtrk --shift-jis    (in $demo)"
printf '%s\n%s\n' ledger.txt roads.txt | "$program" --shift-jis > console.txt 2> diagnostics.txt
status=$?

echo "== console"
show < console.txt
echo
if [ -s diagnostics.txt ]; then
  echo "== standard error"
  cat diagnostics.txt
  echo
fi
echo "== exit status $status"
echo

echo "== track files (lines)"
first=
for f in *.trk; do
  [ -f "$f" ] || continue
  [ -n "$first" ] || first=$f
  printf '%6d  %s\n' "$(wc -l < "$f")" "$(printf '%s\n' "$f" | show)"
done
if [ -z "$first" ]; then
  echo "  (none)"
else
  echo
  echo "== first lines of $(printf '%s\n' "$first" | show)"
  head -n 16 "$first" | show
fi

if [ -n "$exporter" ] && [ -n "$first" ]; then
  echo
  for format in gpx svg html; do
    echo "== roadtrk-export -f $format -o roads.$format *.trk"
    "$exporter" -f "$format" -o "roads.$format" ./*.trk || exit $?
  done
  echo "The tracks in WGS84: $demo/roads.gpx (GPX 1.1), as a map: $demo/roads.svg, and over"
  echo "map tiles in a browser: $demo/roads.html"
  echo "To view the page, open it in a browser (a file needs no server), such as"
  echo "  chromium $demo/roads.html   or   xdg-open $demo/roads.html"
  echo "Its Japanese names need a CJK font (on Debian: apt-get install fonts-noto-cjk)."
fi

exit "$status"
