#!/usr/bin/env bash
# Installs what is missing, builds, and runs the tests (GoogleTest under
# CTest) in build/. That is all by default: the plain suite, a few minutes.
#
#   ./scripts/test.sh                    # the plain suite
#   ./scripts/test.sh -R 'net\.'         # other arguments go to every ctest run
#   ./scripts/test.sh --sanitizers       # and the sanitizer runs (below)
#   ./scripts/test.sh --strict           # and the compiler's checks (below)
#   ./scripts/test.sh --sanitizers --strict   # everything: what CI runs
#
# --sanitizers adds the runs that LOCKBRIDGE_SANITIZERS names (default with
# the flag: "address thread"; without the flag it is empty unless set):
#   address  the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#            (build-asan/)
#   thread   the listener, handler and end-to-end tests under ThreadSanitizer
#            (build-tsan/; Qt itself is not built for it, so no GUI tests)
# --strict installs what only CI's checks need (setup.sh --for strict): Wine,
# 64-bit and 32-bit (wine32:i386, after adding the i386 architecture), and
# the Windows cross compilers, which add the Windows encoder hosts' build and
# tests (label wine, each case through the 64-bit and the 32-bit host),
# pg_auto_failover for the failover test, and the Debian packaging tools; it adds the Debian package
# test (label package) and the end-to-end tests against lockbridge, and
# builds build/ with warnings as errors for the toolkit-free targets
# (-DLOCKBRIDGE_STRICT=ON), the benchmarks, and the toolkit-free targets once
# more with clang and -Wthread-safety -Werror (build-thread-safety/), which
# checks that every annotated lock is held where the code says it is.
# Exits non-zero when a build or any test of any run fails.
set -uo pipefail
cd "$(dirname "$0")/.."

sanitizers=${LOCKBRIDGE_SANITIZERS-}
strict=0
ctest_args=()
for arg in "$@"; do
  case "$arg" in
    --sanitizers) sanitizers=${LOCKBRIDGE_SANITIZERS-address thread} ;;
    --strict) strict=1 ;;
    *) ctest_args+=("$arg") ;;
  esac
done

if ((strict)); then
  LOCKBRIDGE_CMAKE_ARGS="${LOCKBRIDGE_CMAKE_ARGS:-} -DLOCKBRIDGE_STRICT=ON" \
    ./scripts/setup.sh --for strict || exit 1
else
  ./scripts/setup.sh --for test || exit 1
fi
jobs=$(nproc)
export CMAKE_GENERATOR=${CMAKE_GENERATOR:-Ninja}  # for new build folders, as set-up
failed=()
failed_lists=()

run_suite() {  # name, build dir, tests at once, ctest arguments...
  local name=$1 dir=$2 parallel=$3
  shift 3
  echo "=== ${name}"
  if ! (cd "$dir" && ctest --output-on-failure -j"$parallel" "$@"); then
    failed+=("$name")
    failed_lists+=("$dir/Testing/Temporary/LastTestsFailed.log")
  fi
}

build_tree() {  # build dir, cmake arguments (one word), targets...
  local dir=$1 settings=$2
  shift 2
  local targets=()
  for target in "$@"; do targets+=(--target "$target"); done
  # shellcheck disable=SC2086  # the settings are several words
  cmake -S . -B "$dir" $settings ${LOCKBRIDGE_CMAKE_ARGS:-} >/dev/null &&
    cmake --build "$dir" -j"$jobs" "${targets[@]}"
}

# Sanitizer reports also go to files, so that a report in a server run as a
# child of a test fails the run even when the test did not look.
sanitizer_reports_clean() {  # name, report dir
  local reports=("$2"/report.*)
  [[ -e "${reports[0]}" ]] || return 0
  cat "${reports[@]}" >&2
  failed+=("$1: sanitizer reports in $2")
  report_heads+=("${reports[@]}")
}
report_heads=()

# The end-to-end suite is registered against both door lock servers:
# lockbridge run headless (e2e.<Suite>.<Test>) and lockbridged (e2e.
# lockbridged.*), one code path with and without the toolkit. The plain
# suite runs it against lockbridged, the service's program; CI (--strict)
# against both, which doubles the suite's longest part.
plain_selection=()
((strict)) || plain_selection=(-E '^e2e\.[A-Z]')

# Most tests wait on child processes and sockets rather than compute, so the
# plain suite runs two per core; the sanitizer runs, which do compute, one.
# The package test (label package) builds the whole tree again with
# dpkg-buildpackage, minutes on its own: --strict (CI) runs it, the plain
# suite leaves it out.
plain_args=(-LE '^package$')
((strict)) && plain_args=()
run_suite "tests" build $((2 * jobs)) "${plain_args[@]}" "${plain_selection[@]}" \
  "${ctest_args[@]}"

if ((strict)); then
  echo "=== the benchmarks, built so that they do not rot"
  cmake --build build -j"$jobs" --target benchmarks || failed+=("benchmarks build")
  echo "=== clang -Wthread-safety build of the toolkit-free targets"
  CC=clang CXX=clang++ build_tree build-thread-safety -DLOCKBRIDGE_THREAD_SAFETY=ON \
      toolkit_free || failed+=("clang -Wthread-safety build")
fi

suppressions=$PWD/tests/sanitizers

if [[ " $sanitizers " == *" address "* ]]; then
  if build_tree build-asan -DLOCKBRIDGE_SANITIZE=address; then
    reports=$PWD/build-asan/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    ASAN_OPTIONS=detect_leaks=1:log_path=$reports/report \
    LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:log_path=$reports/report \
      run_suite "tests under ASan+UBSan" build-asan "$jobs" "${ctest_args[@]}"
    sanitizer_reports_clean "ASan+UBSan" "$reports"
  else
    failed+=("ASan build")
  fi
fi

if [[ " $sanitizers " == *" thread "* ]]; then
  # One target for each label the run selects.
  if build_tree build-tsan -DLOCKBRIDGE_SANITIZE=thread net_tests metrics_tests \
        doorlock_tests store_tests police_tests member_tests e2e_tests; then
    reports=$PWD/build-tsan/sanitizer-reports
    rm -rf "$reports" && mkdir -p "$reports"
    TSAN_OPTIONS=second_deadlock_stack=1:suppressions=$suppressions/tsan.supp:log_path=$reports/report \
      run_suite "listener, handler and end-to-end tests under TSan" \
                build-tsan "$jobs" -L '^(net|metrics|doorlock|store|police|member|e2e)$' "${ctest_args[@]}"
    sanitizer_reports_clean "TSan" "$reports"
  else
    failed+=("TSan build")
  fi
fi

if ((${#failed[@]})); then
  # Repeated at the end, where a CI log cut to its tail still shows them.
  for list in "${failed_lists[@]}"; do
    [[ -f "$list" ]] && sed "s|^|FAILED in ${list%%/Testing/*}: |" "$list" >&2
  done
  # The first lines of each sanitizer report (which program, what, where):
  # the whole reports went out above, far from a tail.
  for report in "${report_heads[@]}"; do
    echo "--- $report (its first 15 lines)" >&2
    head -n 15 "$report" >&2
  done
  printf 'FAILED: %s\n' "${failed[@]}" >&2
  exit 1
fi
echo "All test runs passed."
