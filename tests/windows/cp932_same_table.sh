#!/bin/sh
# Code page 932 to UTF-8 on every one- and two-byte sequence: the Windows converter (the system's
# tables, under the emulator) against glibc's iconv, output and offset of the first bad byte.
# Usage: cp932_same_table.sh NATIVE_TABLE WINDOWS_TABLE EMULATOR...
set -u
native=$1 exe=$2
shift 2
[ -x "$native" ] || { echo "no native table program at $native: skipped"; exit 77; }
work=$(mktemp -d) || exit 2
trap 'rm -rf "$work"' EXIT
"$native" >"$work/glibc" || exit 1
# The C runtime writes its text mode's CR LF.
"$@" "$exe" | tr -d '\r' >"$work/windows" || exit 1
lines=$(wc -l <"$work/glibc")
[ "$lines" -gt 15000 ] || { echo "the native table has $lines lines"; exit 1; }
diff "$work/glibc" "$work/windows" | head -n 40
cmp -s "$work/glibc" "$work/windows"
