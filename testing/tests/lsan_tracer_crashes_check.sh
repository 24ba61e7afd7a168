#!/usr/bin/env bash
# scripts/lsan-tracer-crashes.sh on hand-written ctest logs: only tests whose
# every case passed and whose one fault is LeakSanitizer's tracer dying at
# exit count as such; anything else in any failed test is a real failure.
#   lsan_tracer_crashes_check.sh SCRIPT
set -euo pipefail
script=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/lsan-tracer-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# section NUMBER NAME OUTPUT-LINES...: one test's part of LastTest.log.
section() {
  local number=$1 name=$2
  shift 2
  printf '%s/9 Testing: %s\n%s/9 Test: %s\nCommand: "/bin/prog"\nOutput:\n' "$number" "$name" "$number" "$name"
  printf -- '----------------------------------------------------------\n'
  printf '%s\n' "$@"
  printf '<end of output>\nTest time =   1.17 sec\n'
  printf -- '----------------------------------------------------------\n'
  printf 'Test Failed.\n"%s" end time: Dec 17 16:35 UTC\n' "$name"
}
passed=('[ RUN      ] A.B' '[       OK ] A.B (5 ms)' '[  PASSED  ] 1 test.')
tracer=('Tracer caught signal 11: addr=0x1fb0 pc=0x561d32a7ccaa sp=0x7fb5c3c1fd40'
        '==29568==LeakSanitizer has encountered a fatal error.'
        '==29568==HINT: LeakSanitizer does not work under ptrace (strace, gdb, etc)')

# expect NAME STATUS PRINTED FAILED-LIST: runs the script on the logs in $work/t.
expect() {
  local what=$1 want_status=$2 want_out=$3 status=0 out
  out=$(bash "$script" "$work/t") || status=$?
  if [[ $status != "$want_status" || $out != "$want_out" ]]; then
    echo "FAIL $what: status $status (want $want_status), printed '$out' (want '$want_out')"
    failures=$((failures + 1))
  fi
}
logs() {
  rm -rf "$work/t" && mkdir -p "$work/t/Testing/Temporary"
  cat > "$work/t/Testing/Temporary/LastTest.log"
  printf '%s\n' "$@" > "$work/t/Testing/Temporary/LastTestsFailed.log"
}

section 3 'Hitbox#1' "${passed[@]}" "${tracer[@]}" | logs '3:Hitbox#1'
expect "a tracer crash after every case passed" 0 'Hitbox#1'

{ section 3 'Hitbox#1' "${passed[@]}" "${tracer[@]}"; section 5 'Menu#2' "${passed[@]}" "${tracer[@]}"; } |
  logs '3:Hitbox#1' '5:Menu#2'
expect "two tests with tracer crashes" 0 $'Hitbox#1\nMenu#2'

{ section 3 'Hitbox#1' "${passed[@]}" "${tracer[@]}"
  section 4 'Pack#1' '[ RUN      ] P.Q' '[  FAILED  ] P.Q (3 ms)' '[  FAILED  ] 1 test.'; } |
  logs '3:Hitbox#1' '4:Pack#1'
expect "a tracer crash beside a failed case of another test" 1 ''

section 3 'Hitbox#1' '[ RUN      ] A.B' '[  FAILED  ] A.B (5 ms)' '[  FAILED  ] 1 test, listed below:' "${tracer[@]}" |
  logs '3:Hitbox#1'
expect "a failed case and a tracer crash in one test" 1 ''

section 3 'Hitbox#1' "${passed[@]}" 'a.cpp:3:5: runtime error: signed integer overflow' "${tracer[@]}" |
  logs '3:Hitbox#1'
expect "an undefined-behaviour report before the tracer crash" 1 ''

section 3 'Hitbox#1' "${passed[@]}" '==7==ERROR: LeakSanitizer: detected memory leaks' 'SUMMARY: AddressSanitizer: 64 byte(s) leaked' |
  logs '3:Hitbox#1'
expect "a leak report" 1 ''

section 3 'Hitbox#1' '[ RUN      ] A.B' "${tracer[@]}" | logs '3:Hitbox#1'
expect "a tracer crash before the cases ended" 1 ''

section 3 'Hitbox#1' "${passed[@]}" "${tracer[@]}" | logs '3:Hitbox#1' '6:Slow#1'
expect "a failed test without output (a time-out)" 1 ''

: | logs
expect "no failed test" 1 ''

rm -rf "$work/t"
status=0
bash "$script" "$work/t" 2>/dev/null || status=$?
if [[ $status != 2 ]]; then
  echo "FAIL missing logs: status $status (want 2)"
  failures=$((failures + 1))
fi

if ((failures)); then
  echo "$failures case(s) failed"
  exit 1
fi
echo "all cases passed"
