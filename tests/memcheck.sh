#!/usr/bin/env bash
# Runs a program under valgrind's memcheck once valgrind has shown, on this
# machine, that it can run the program at all.
#
#   memcheck.sh [--probe ARG]... --instead TEXT VALGRIND [OPTION]... -- PROGRAM [ARG]...
#
# The probe runs PROGRAM with the --probe arguments (something that returns
# at once, such as --version) under valgrind. Valgrind stops at the first
# instruction it cannot translate, which libraries loaded with FFmpeg's
# codecs run in their initialisers, before main, where the CPU has
# instructions valgrind does not know (AVX-512 with valgrind 3.19). Then the
# test is skipped (exit 77) with valgrind's words and TEXT, which says what
# checks that program's memory instead. Anything else the probe meets (a
# crash, a memcheck error) is left to the real run to report.
set -uo pipefail

probe=()
instead=""
while (($#)); do
  case "$1" in
    --probe) probe+=("$2"); shift 2 ;;
    --instead) instead="$2"; shift 2 ;;
    *) break ;;
  esac
done
valgrind=()
while (($#)) && [[ "$1" != "--" ]]; do
  valgrind+=("$1")
  shift
done
if ((${#valgrind[@]} == 0 || $# < 2)); then
  echo "usage: memcheck.sh [--probe ARG]... --instead TEXT VALGRIND [OPTION]... -- PROGRAM [ARG]..." >&2
  exit 2
fi
shift
program="$1"

output=$("${valgrind[0]}" --leak-check=no "$program" "${probe[@]}" 2>&1 </dev/null)
status=$?
# 132: ended by the SIGILL valgrind raises where it cannot translate an
# instruction, which it says first.
if ((status == 132)) && grep -q "valgrind: Unrecognised instruction" <<<"$output"; then
  echo "scd-skip: memcheck of $(basename "$program") skipped: valgrind cannot run it on this machine:"
  grep -E -m 1 "unhandled instruction bytes" <<<"$output" | sed 's/^/scd-skip:   /'
  grep -E -A 4 -m 1 "valgrind: Unrecognised instruction" <<<"$output" | grep -E "Unrecognised|== +(at|by) " |
    sed 's/^/scd-skip:   /'
  echo "scd-skip:   instead: $instead"
  exit 77
fi
exec "${valgrind[@]}" "$@"
