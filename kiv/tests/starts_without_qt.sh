#!/bin/sh
# kiv starts without Qt: the program links no Qt library, and a command that
# draws nothing opens none (nor the drawing library), while a command that
# draws opens the drawing library beside the program and Qt with it. A kiv
# whose lib folder lacks the drawing library still lists and describes every
# command, and a command that draws fails naming the library it looked for,
# never taking one from the working folder or LD_LIBRARY_PATH.
#
# Usage: starts_without_qt.sh KIV DRAWING_LIBRARY (run in a scratch folder)
set -u
kiv=$1
drawing=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

work=$(mktemp -d "$PWD/starts_without_qt.XXXXXX")
trap 'rm -rf "$work"' EXIT

if ldd "$kiv" | grep -i 'libQt6'; then fail "$kiv links Qt"; fi

"$kiv" demo "$work/demo.kiv" --records 200 >/dev/null || fail "kiv demo failed"

# The libraries a run of kiv opens, by the dynamic loader's own account.
opened() {
  LD_DEBUG=files LD_DEBUG_OUTPUT="$work/ld" "$@" >/dev/null 2>"$work/err"
  status=$?
  cat "$work"/ld.* 2>/dev/null | grep 'file=' | sed 's/.*file=\([^ ]*\).*/\1/' | sort -u
  rm -f "$work"/ld.*
  return $status
}

for line in "--version" "--help" "runs $work/demo.kiv" "info $work/demo.kiv" "report --help" \
            "summary $work/demo.kiv" "check $work/demo.kiv --max-failed 1000" "html --help" \
            "help open" "reprot"; do
  # shellcheck disable=SC2086
  libraries=$(opened "$kiv" $line)
  if echo "$libraries" | grep -q -i -e 'libQt6' -e "$(basename "$drawing")"; then
    fail "kiv $line opened: $(echo "$libraries" | grep -i -e libQt6 -e libkiv_drawing | tr '\n' ' ')"
  fi
done
grep -q "did you mean 'report'" "$work/err" || fail "kiv reprot: no suggestion: $(cat "$work/err")"

# A command that draws opens the library beside the program, and Qt.
libraries=$(opened "$kiv" run "$work/no-such-scenario.json")
[ $? -eq 2 ] || fail "kiv run of a missing scenario: exit status not 2: $(cat "$work/err")"
echo "$libraries" | grep -q -x "$drawing" || fail "kiv run did not open $drawing: $libraries"
echo "$libraries" | grep -q 'libQt6Core' || fail "kiv run opened no Qt: $libraries"

# The same program in a tree whose lib folder has every library but the
# drawing library; the real one is in the working folder and on the path.
mkdir "$work/bin" "$work/lib"
ln "$kiv" "$work/bin/kiv" 2>/dev/null || cp "$kiv" "$work/bin/kiv"
for library in "$(dirname "$drawing")"/*.so; do
  [ "$library" = "$drawing" ] || ln -s "$library" "$work/lib/"
done
cd "$(dirname "$drawing")" || exit 1
LD_LIBRARY_PATH=$(dirname "$drawing") "$work/bin/kiv" run "$work/no-such-scenario.json" \
  >/dev/null 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "kiv run without its drawing library: exit status $status, not 1"
grep -q "kiv run: cannot open the drawing library $work/lib/libkiv_drawing.so, which 'run' needs: " \
  "$work/err" || fail "kiv run without its drawing library said: $(cat "$work/err")"
"$work/bin/kiv" --help >"$work/out" 2>&1 || fail "kiv --help without the drawing library failed"
for command in report run open; do
  grep -q "^  $command " "$work/out" || fail "kiv --help without the drawing library lacks $command"
done
"$work/bin/kiv" report --help >"$work/out" 2>&1 && grep -q 'usage: kiv report KIND REPO' "$work/out" ||
  fail "kiv report --help without the drawing library: $(cat "$work/out")"

[ $failures -eq 0 ]
