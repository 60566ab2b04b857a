#!/usr/bin/env bash
# readers.sh goes on past a check that fails, so that every check after it still reports. Its page
# check is run with roadtrk-export adding a road to every page it writes: each page then has other
# routes or segments than it should, each must be said, and the status is 1.
#
#   readers_report_test.sh ROADTRK ROADTRK_EXPORT SOURCE_DIR
set -euo pipefail
export LC_ALL=C

roadtrk=$1 export_program=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
{
  printf '#!/usr/bin/env bash\nexec %q "$@" %q\n' "$export_program" \
    "$source/tests/export/page/one-latitude.trk"
} >"$work/roadtrk-export"
chmod +x "$work/roadtrk-export"

status=0
bash "$source/tests/export/readers.sh" page "$roadtrk" "$work/roadtrk-export" "$source" \
  >/dev/null 2>"$work/said" || status=$?
cat "$work/said" >&2
[ "$status" -ne 77 ] || exit 77  # a reader the page check needs is missing: skipped, said above
failed=0
[ "$status" -eq 1 ] || { echo "readers.sh ended with status $status, not 1" >&2; failed=1; }
for page in 'the sample page' 'the page of a name in markup characters' \
  'the page of one-latitude.trk' 'the page of one-point-segment.trk'; do
  grep -qxF "page: $page" "$work/said" || {
    echo "readers.sh does not say 'page: $page'" >&2
    failed=1
  }
done
exit "$failed"
