#!/usr/bin/env bash
# The test scripts skip (status 77) when a program they drive is missing, naming its Debian
# package, and fail (status 1) instead under ROADTRK_NO_SKIP=1. Each case runs a script with a
# PATH of the few programs it needs before its check, or a copy of the scripts without the page's
# npm packages beside them.
#
#   missing_tools_test.sh SOURCE_DIR
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A source tree of the scripts alone, without the page's npm packages.
mkdir -p "$work/bin" "$work/source/tests/export" "$work/source/tests/support"
cp "$source/tests/export/readers.sh" "$work/source/tests/export/"
cp "$source/tests/support/needs.sh" "$work/source/tests/support/"
for tool in dirname basename mktemp rm; do ln -s "$(command -v "$tool")" "$work/bin/$tool"; done
bash=$(command -v bash)
sh=$(command -v sh)
tests=$source/tests

failed=0
# case NAME NO_SKIP STATUS SAID PATH COMMAND...: run COMMAND, want STATUS and a line holding SAID.
case_() {
  local name=$1 no_skip=$2 want=$3 said=$4 path=$5
  shift 5
  local status=0
  env PATH="$path" ROADTRK_NO_SKIP="$no_skip" "$@" >"$work/out" 2>"$work/err" </dev/null ||
    status=$?
  if [ "$status" -ne "$want" ]; then
    echo "$name: status $status, not $want" >&2
    cat "$work/err" >&2
    failed=1
  elif ! grep -qF -- "$said" "$work/err"; then
    echo "$name: does not say '$said'" >&2
    cat "$work/err" >&2
    failed=1
  fi
}

# The page's check without the npm packages of tests/export/page, with and without the rule.
case_ page-without-npm "" 77 "needs playwright-core (make test installs it" "$PATH" \
  "$bash" "$tests/export/readers.sh" page roadtrk roadtrk-export "$work/source"
case_ svg-legend-without-npm "" 77 "needs playwright-core" "$PATH" \
  "$bash" "$tests/export/readers.sh" svg-legend roadtrk roadtrk-export "$work/source"
case_ page-without-npm-no-skip 1 1 "needs playwright-core" "$PATH" \
  "$bash" "$tests/export/readers.sh" page roadtrk roadtrk-export "$work/source"
# The report test passes the skip of the page check through.
case_ report-without-npm "" 77 "needs playwright-core" "$PATH" \
  "$bash" "$tests/export/readers_report_test.sh" roadtrk roadtrk-export "$work/source"
# Readers missing from PATH: each one named with its package.
case_ svg-without-readers "" 77 "needs rsvg-convert (Debian package librsvg2-bin" "$work/bin" \
  "$bash" "$tests/export/readers.sh" svg roadtrk roadtrk-export "$source"
case_ svg-without-xmllint "" 77 "needs xmllint (Debian package libxml2-utils" "$work/bin" \
  "$bash" "$tests/export/readers.sh" svg roadtrk roadtrk-export "$source"
case_ ogr-without-gdal 1 1 "needs ogrinfo (Debian package gdal-bin" "$work/bin" \
  "$bash" "$tests/export/readers.sh" ogr-gpx roadtrk roadtrk-export "$source"
case_ datum-without-cct "" 77 "needs cct (Debian package proj-bin" "$work/bin" \
  "$bash" "$tests/export/datum_grids.sh" reference roadtrk-export "$source" "$work"
case_ datum-without-cct-no-skip 1 1 "needs cct (Debian package proj-bin" "$work/bin" \
  "$bash" "$tests/export/datum_grids.sh" reference roadtrk-export "$source" "$work"
for check in reference damaged many-datums; do
  case_ datum-$check-without-tools "" 77 "needs cct (Debian package proj-bin" "$work/bin" \
    "$bash" "$tests/export/datum_grids.sh" $check roadtrk-export "$source" "$work"
done
# With cct at hand, the damaged grid's check still needs GDAL to make its grid.
mkdir "$work/bin-cct"
cp -P "$work/bin/"* "$work/bin-cct/"
ln -s "$(command -v cct)" "$work/bin-cct/cct"
case_ datum-damaged-without-gdal "" 77 "needs gdal_create (Debian package gdal-bin" \
  "$work/bin-cct" "$bash" "$tests/export/datum_grids.sh" damaged roadtrk-export "$source" "$work"
case_ terminal-without-tmux "" 77 "needs tmux (Debian package tmux" "$work/bin" \
  "$sh" "$tests/terminal/utf8_terminal_test.sh" "$work/roadtrk" "$source/samples"
for check in line_editor progress_line; do
  case_ terminal-$check-without-tmux "" 77 "needs tmux (Debian package tmux" "$work/bin" \
    "$sh" "$tests/terminal/${check}_test.sh" "$work/roadtrk" "$source/samples"
done
exit "$failed"
