#!/usr/bin/env bash
# The memcheck probe (memcheck.sh) decides from what valgrind does, played
# here by fakes, so that the decision is checked on every machine: one that
# stops as valgrind 3.19 stops on an AVX-512 machine in a library FFmpeg's
# codecs load (its words, then SIGILL), and one that runs the program as it
# is, to show that the program's own failures, its own SIGILL included,
# still fail the test.
set -euo pipefail
probe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >valgrind-sigill <<'FAKE'
#!/usr/bin/env bash
cat >&2 <<'TEXT'
==7== Memcheck, a memory error detector
==7== Command: scdetect --version
vex amd64->IR: unhandled instruction bytes: 0x62 0xF2 0x7D 0x48 0x18 0xC0 0x62 0xF1 0x7C 0x48
vex amd64->IR:   REX=0 REX.W=0 REX.R=0 REX.X=0 REX.B=0
==7== valgrind: Unrecognised instruction at address 0x5a3b1c4.
==7==    at 0x5A3B1C4: hwy::platform::TimerResolution() (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==7==    by 0x5A2E0F1: ??? (in /usr/lib/x86_64-linux-gnu/libhwy.so.1.0.3)
==7==    by 0x40047DD: call_init (dl-init.c:70)
==7==    by 0x40047DD: _dl_init (dl-init.c:117)
==7==    by 0x401C2BF: ??? (in /usr/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2)
==7== Your program just tried to execute an instruction that Valgrind
==7== did not recognise.
==7== Process terminating with default action of signal 4 (SIGILL)
TEXT
ulimit -c 0
kill -ILL $$
FAKE
cat >valgrind-runs <<'FAKE'
#!/usr/bin/env bash
while [[ "$1" == -* ]]; do shift; done
exec "$@"
FAKE
# Logs each run; fails as $FAIL says on the run that is not the probe.
cat >program <<'FAKE'
#!/usr/bin/env bash
echo "$*" >>log
[[ "$*" == --version ]] && exit 0
case "${FAIL:-}" in
  status) exit 3 ;;
  sigill) ulimit -c 0; kill -ILL $$ ;;
esac
exit 0
FAKE
chmod +x valgrind-sigill valgrind-runs program

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
run() {  # FAKE [ENV]: sets rc and out
  rm -f log
  set +e
  out=$(env "${@:2}" bash "$probe" --probe --version --instead "leak_check_tool in the asan preset" \
    "./$1" --quiet --error-exitcode=1 -- ./program corpus 2>&1)
  rc=$?
  set -e
}

run valgrind-sigill
((rc == 77)) || fail "a valgrind that cannot run the program: status $rc, not 77 (skipped)"
for part in "scd-skip: memcheck of program skipped: valgrind cannot run it on this machine" \
  "unhandled instruction bytes: 0x62" "hwy::platform::TimerResolution()" \
  "instead: leak_check_tool in the asan preset"; do
  grep -qF -- "$part" <<<"$out" || fail "the skip does not say '$part': $out"
done
[[ ! -e log ]] || fail "the program ran although valgrind cannot run it"

run valgrind-runs
((rc == 0)) || fail "a valgrind that runs the program: status $rc: $out"
[[ "$(cat log)" == $'--version\ncorpus' ]] || fail "not the probe, then the test: $(cat log)"

run valgrind-runs FAIL=status
((rc == 3)) || fail "the test's own failure came out as status $rc"

run valgrind-runs FAIL=sigill
((rc == 132)) || fail "the program's own SIGILL came out as status $rc (skipped?)"
echo "the probe skips only where valgrind cannot translate the program"
