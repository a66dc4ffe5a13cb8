#!/usr/bin/env bash
# Runs a program under valgrind's memcheck, and skips the test where
# valgrind cannot run the program at all on this machine.
#
#   memcheck.sh --instead TEXT VALGRIND [OPTION]... -- PROGRAM [ARG]...
#
# Valgrind stops at the first instruction its translator does not know,
# which libraries loaded with FFmpeg's codecs run in their initialisers
# where the CPU has instructions valgrind does not (AVX-512 with valgrind
# 3.19, in libhwy). The run itself is the probe, so that it does not matter
# when the program loads them: when valgrind ends it with SIGILL after
# saying "unhandled instruction bytes", the test is skipped (exit 77) with
# valgrind's words and TEXT, which says what checks that program's memory
# instead. Anything else, a memcheck error or the program's own fault (an
# illegal instruction it executes on purpose included, which the translator
# knows), is the test's result. --quiet is dropped, since it silences the
# translator's words.
set -uo pipefail

instead=""
if [[ "${1:-}" == --instead ]]; then
  instead="$2"
  shift 2
fi
valgrind=()
while (($#)) && [[ "$1" != "--" ]]; do
  [[ "$1" == --quiet || "$1" == -q ]] || valgrind+=("$1")
  shift
done
if ((${#valgrind[@]} == 0 || $# < 2)); then
  echo "usage: memcheck.sh --instead TEXT VALGRIND [OPTION]... -- PROGRAM [ARG]..." >&2
  exit 2
fi
shift

log=$(mktemp)
trap 'rm -f "$log"' EXIT
"${valgrind[@]}" "$@" </dev/null 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
# 132: ended by the SIGILL valgrind raises there.
if ((status == 132)) && grep -q "unhandled instruction bytes" "$log"; then
  echo "scd-skip: memcheck of $(basename "$1") skipped: valgrind cannot run it on this machine:"
  grep -m 1 "unhandled instruction bytes" "$log" | sed 's/^/scd-skip:   /'
  grep -A 4 -m 1 "valgrind: Unrecognised instruction" "$log" | grep -E "Unrecognised|== +(at|by) " |
    sed 's/^/scd-skip:   /'
  echo "scd-skip:   instead: $instead"
  exit 77
fi
exit "$status"
