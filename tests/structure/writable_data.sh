#!/bin/sh
# The product's objects hold no writable data but what is listed here: a run's state lives in the
# run's own object, made by main and passed where it is used, never in a global or a function's
# static. Reads the symbol tables of the objects of roadtrk (recordio, conversion, app) and of
# roadtrk-export under the build folder $1, and fails on any data symbol in a writable section
# (.data, .bss, their thread-local forms, common) that the list below does not allow.
#
# Usage: writable_data.sh BUILD_DIR
set -eu
build=$1

# "object file<TAB>symbol", as objdump -t and c++filt show them; each line a pattern for grep -E.
allowed='
main\.cpp\.o	main::run
main\.cpp\.o	guard variable for main::run
platform_posix\.cpp\.o	roadtrk::platform::\(anonymous namespace\)::g(EventHandler|EventContext|Held|Pending|TerminalModes|TerminalModesKept|Redraw|RedrawContext)
platform_posix\.cpp\.o	trkexport::\(anonymous namespace\)::g(Temporary|ClearLine|ClearLineSize)
'
# Why each is allowed:
# - main's one run object (and the guard of its construction): the state of the run.
# - the console-event handler's state in the platform file: a signal handler finds nothing but
#   static storage, so the handler, its context, the hold every unit change takes, the
#   terminal's modes it puts back and the line editor's redraw after a stop live there.
# - roadtrk-export's temporary output file, which its signal handler (in its platform file)
#   removes, and the bytes that clear the progress line, which it writes first: the same reason.
# Names reserved to the implementation (a leading "__", and "DW.ref." of the exception tables) are
# the compiler's and the sanitizers' own, not the program's.

objects=
for target in recordio conversion roadtrk trkexport roadtrk-export; do
  # Each folder of the sources has its own under the build folder (recordio/CMakeFiles/...).
  dir=$(find "$build" -type d -path "*/CMakeFiles/$target.dir" -prune | head -n 1)
  [ -d "$dir" ] || { echo "no objects of $target under $build" >&2; exit 1; }
  objects="$objects $(find "$dir" -name '*.o' | sort)"
done

found=$(
  for o in $objects; do
    objdump -t "$o" |
      awk -v file="$(basename "$o")" '
        # Columns: value, flags (an object has "O"), section, size, maybe ".hidden", name.
        {
          section = ""
          for (i = 2; i < NF; ++i) if ($i == "O") { section = $(i + 1); break }
          if (section == "" || section ~ /^\.data\.rel\.ro/) next
          if (section !~ /^\.t?(data|bss)/ && section != "*COM*") next
          name = $NF
          if (name ~ /^(__|DW\.ref\.)/) next
          print file "\t" name
        }'
  done | c++filt
)

patterns=$(mktemp)
trap 'rm -f "$patterns"' EXIT
printf '%s\n' "$allowed" | sed '/^$/d' >"$patterns"
bad=$(printf '%s\n' "$found" | sed '/^$/d' | grep -v -E -x -f "$patterns" || true)

if [ -n "$bad" ]; then
  echo "writable data outside the run's object (object file, symbol):"
  printf '%s\n' "$bad"
  exit 1
fi
echo "no writable data but the allowed:"
printf '%s\n' "$found" | sed '/^$/d'
