#!/usr/bin/env bash
# Tells whether every failed test of the last ctest run in BUILD_DIR failed
# only because LeakSanitizer's own tracer crashed at the process's exit, after
# all of its cases had passed. The tracer (the thread that stops the others to
# scan their memory) now and then dies on a signal while threads are ending;
# the leak check then never ran, so the test proved nothing either way and is
# worth one more run. A test that also failed a case, reported a leak or any
# other sanitizer finding is a real failure.
#
#   scripts/lsan-tracer-crashes.sh BUILD_DIR
#
# Prints the names of those tests, one a line, and exits 0 when there is at
# least one failed test and every failed test is of that kind; exits 1
# otherwise (printing nothing), 2 on a usage error or missing logs.
set -euo pipefail
if (($# != 1)); then
  echo "usage: scripts/lsan-tracer-crashes.sh BUILD_DIR" >&2
  exit 2
fi
logs=$1/Testing/Temporary
if [[ ! -f $logs/LastTest.log || ! -f $logs/LastTestsFailed.log ]]; then
  echo "lsan-tracer-crashes: no ctest logs in $logs" >&2
  exit 2
fi
# LastTestsFailed.log: "<number>:<name>" a line.
awk -F'\n' '
  FNR == NR { if (sub(/^[0-9]+:/, "")) { failed[$0] = 1; nfailed++ } next }
  # A test'"'"'s section of LastTest.log runs from "N/M Testing: NAME" to
  # "\"NAME\" end time: ...".
  /^[0-9]+\/[0-9]+ Testing: / { name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
                                 passed = crash = fatal = bad = 0; next }
  name == "" { next }
  /^\[  PASSED  \] / { passed = 1 }
  /^\[  FAILED  \] / { bad = 1 }
  /^Tracer caught signal [0-9]+: / { crash = 1 }
  /^==[0-9]+==LeakSanitizer has encountered a fatal error\.$/ { fatal = 1 }
  /^==[0-9]+==ERROR: / || /runtime error: / || /^SUMMARY: / { bad = 1 }
  index($0, "\"" name "\" end time: ") == 1 {
    if (name in failed) {
      if (passed && crash && fatal && !bad) { crashed[++ncrashed] = name } else { real = 1 }
      seen[name] = 1
    }
    name = ""
  }
  END {
    for (n in failed) if (!(n in seen)) real = 1
    if (nfailed == 0 || real) exit 1
    for (i = 1; i <= ncrashed; i++) print crashed[i]
  }' "$logs/LastTestsFailed.log" "$logs/LastTest.log"
