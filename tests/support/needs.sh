# The programs a test script drives from outside the build, sourced by the scripts (POSIX sh).
#
#   needs PROGRAM PACKAGE        PROGRAM must be on PATH (or be a path); PACKAGE is Debian's
#   needs_path PATH WHAT HOW     PATH must exist; WHAT is said of it, HOW how to get it
#   end_if_missing               after the needs: ends the script if anything was missing
#
# What is missing is said on standard error, one line each with the package that brings it. Then
# the script ends with status 77, which the test's SKIP_RETURN_CODE makes a skip: a clone where
# the packages were not installed skips what it cannot run. Under ROADTRK_NO_SKIP=1 (`make test`,
# which installs them all first, and so CI) a missing program is a fault of the set-up, and the
# script ends with status 1.
roadtrk_missing=0
needs() {
  command -v "$1" >/dev/null 2>&1 && return 0
  printf '%s\n' "needs $1 (Debian package $2; make test installs it)" >&2
  roadtrk_missing=1
}
needs_path() {
  [ -e "$1" ] && return 0
  printf '%s\n' "needs $2 ($3)" >&2
  roadtrk_missing=1
}
end_if_missing() {
  [ "$roadtrk_missing" -eq 0 ] && return 0
  if [ "${ROADTRK_NO_SKIP:-}" = 1 ]; then
    echo "a program the test needs is missing, and ROADTRK_NO_SKIP=1 allows no skip" >&2
    exit 1
  fi
  echo "skipped" >&2
  exit 77
}
