#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (build/); then the
# whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer
# (build-asan/), and the listener, handler and end-to-end tests under
# ThreadSanitizer (build-tsan/; the Qt GUI tests are left out there, Qt
# itself is not built for it). Arguments go to every ctest run, e.g.
#   ./scripts/test.sh -R 'net\.'
# LOCKBRIDGE_SANITIZERS="" runs the plain suite only; "address" or "thread"
# picks one sanitizer run. Exits non-zero when any test of any run fails.
set -uo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh || exit 1
jobs=$(nproc)
failed=()

run_suite() {  # name, build dir, ctest arguments...
  local name=$1 dir=$2
  shift 2
  echo "=== ${name}"
  (cd "$dir" && ctest --output-on-failure -j"$jobs" "$@") || failed+=("$name")
}

build_sanitized() {  # build dir, sanitizer, targets...
  local dir=$1 sanitizer=$2
  shift 2
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  cmake -S . -B "$dir" -DLOCKBRIDGE_SANITIZE="$sanitizer" \
        ${LOCKBRIDGE_CMAKE_ARGS:-} >/dev/null &&
    cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# Sanitizer reports also go to files, so that a report in a server run as a
# child of a test fails the run even when the test did not look.
sanitizer_reports_clean() {  # name, report dir
  local reports=("$2"/report.*)
  [[ -e "${reports[0]}" ]] || return 0
  cat "${reports[@]}" >&2
  failed+=("$1: sanitizer reports in $2")
}

run_suite "tests" build "$@"

sanitizers=${LOCKBRIDGE_SANITIZERS-address thread}
suppressions=$PWD/tests/sanitizers

if [[ " $sanitizers " == *" address "* ]]; then
  if build_sanitized build-asan address; then
    reports=$PWD/build-asan/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    ASAN_OPTIONS=detect_leaks=1:log_path=$reports/report \
    LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/report \
      run_suite "tests under ASan+UBSan" build-asan "$@"
    sanitizer_reports_clean "ASan+UBSan" "$reports"
  else
    failed+=("ASan build")
  fi
fi

if [[ " $sanitizers " == *" thread "* ]]; then
  if build_sanitized build-tsan thread net_tests doorlock_tests store_tests police_tests \
        member_tests e2e_tests; then
    reports=$PWD/build-tsan/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    TSAN_OPTIONS=second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:log_path=$reports/report \
      run_suite "listener, handler and end-to-end tests under TSan" \
                build-tsan -L '^(net|doorlock|store|police|member|e2e)$' "$@"
    sanitizer_reports_clean "TSan" "$reports"
  else
    failed+=("TSan build")
  fi
fi

if ((${#failed[@]})); then
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "All test runs passed."
