#!/usr/bin/env bash
# The memcheck wrapper (memcheck.sh) decides from what valgrind does,
# played here by fakes so that the decision is checked on every machine:
# valgrind 3.19 on an AVX-512 machine stopping in a library that FFmpeg's
# codecs load (its translator's words, then SIGILL), valgrind on a program
# that executes an illegal instruction itself (no translator's words), and
# a valgrind that runs the program as it is. Only the first is skipped.
set -euo pipefail
wrapper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# Both as valgrind 3.19 words them.
cat >valgrind-cannot-translate <<'FAKE'
#!/usr/bin/env bash
cat >&2 <<'TEXT'
==7== Memcheck, a memory error detector
==7== Command: scdetect -q -f json ...
vex amd64->IR: unhandled instruction bytes: 0x62 0xF2 0x7D 0x48 0x18 0xC0 0x62 0xF1 0x7C 0x48
vex amd64->IR:   REX=0 REX.W=0 REX.R=0 REX.X=0 REX.B=0
==7== valgrind: Unrecognised instruction at address 0x5a3b1c4.
==7==    at 0x5A3B1C4: hwy::platform::TimerResolution() (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==7==    by 0x5A2E0F1: ??? (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==7==    by 0x40047DD: call_init (dl-init.c:70)
==7==    by 0x40047DD: _dl_init (dl-init.c:117)
==7== Your program just tried to execute an instruction that Valgrind
==7== did not recognise.  There are two possible reasons for this.
==7== Process terminating with default action of signal 4 (SIGILL)
TEXT
ulimit -c 0
kill -ILL $$
FAKE
cat >valgrind-on-a-trap <<'FAKE'
#!/usr/bin/env bash
cat >&2 <<'TEXT'
==8== valgrind: Unrecognised instruction at address 0x109129.
==8==    at 0x109129: main (in /usr/bin/scdetect)
==8== Your program just tried to execute an instruction that Valgrind
==8== did not recognise.  There are two possible reasons for this.
==8== Process terminating with default action of signal 4 (SIGILL)
==8==  Illegal opcode at address 0x109129
TEXT
ulimit -c 0
kill -ILL $$
FAKE
cat >valgrind-runs <<'FAKE'
#!/usr/bin/env bash
echo "$*" >options
while [[ "$1" == -* ]]; do shift; done
exec "$@"
FAKE
# Logs its runs; fails as $FAIL says.
cat >program <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>runs
case "${FAIL:-}" in
  status) exit 3 ;;
  sigill) ulimit -c 0; kill -ILL $$ ;;
esac
exit 0
FAKE
chmod +x valgrind-* program

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() {  # FAKE [ENV]: sets rc and out
  rm -f runs options
  set +e
  out=$(env "${@:2}" bash "$wrapper" --instead "leak_check_tool in the asan preset" \
    "./$1" --quiet --error-exitcode=1 -- ./program corpus 2>&1)
  rc=$?
  set -e
}

run valgrind-cannot-translate
((rc == 77)) || fail "a valgrind that cannot translate the program: status $rc, not 77 (skipped)"
for part in "scd-skip: memcheck of program skipped: valgrind cannot run it on this machine" \
  "scd-skip:   vex amd64->IR: unhandled instruction bytes: 0x62" "hwy::platform::TimerResolution()" \
  "scd-skip:   instead: leak_check_tool in the asan preset"; do
  grep -qF -- "$part" <<<"$out" || fail "the skip does not say '$part': $out"
done

run valgrind-on-a-trap
((rc == 132)) || fail "the program's own illegal instruction came out as status $rc (skipped?)"

run valgrind-runs
((rc == 0)) || fail "a valgrind that runs the program: status $rc: $out"
[[ "$(cat runs)" == corpus ]] || fail "the program did not run once, as the test: $(cat runs)"
[[ "$(cat options)" == "--error-exitcode=1 ./program corpus" ]] || fail "valgrind got: $(cat options)"

run valgrind-runs FAIL=status
((rc == 3)) || fail "the test's own failure came out as status $rc"

run valgrind-runs FAIL=sigill
((rc == 132)) || fail "the program's own SIGILL came out as status $rc (skipped?)"
echo "skipped only where valgrind's translator cannot run the program"
