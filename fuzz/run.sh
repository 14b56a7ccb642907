#!/usr/bin/env bash
# Runs each fuzz target for the given number of seconds, one after another.
#
#   fuzz/run.sh [seconds] [target...]      (default: 300 s, every target)
#
# Builds the libFuzzer programs first (clang++, ASan + UBSan) in build-fuzz/
# (or $LOCKBRIDGE_FUZZ_BUILD). Each target starts from its seed corpus in
# fuzz/corpus/<target>/, which it only reads; what it learns goes to
# build-fuzz/fuzz/work/<target>/, and an input that fails is written to
# build-fuzz/fuzz/crashes/<target>/. Such an input, once its fault is fixed,
# belongs in fuzz/corpus/<target>/ so that the replay test keeps it fixed.
# Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-300}
shift || true
build=${LOCKBRIDGE_FUZZ_BUILD:-build-fuzz}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CXX=clang++ cmake -S . -B "$build" -DLOCKBRIDGE_FUZZ=ON
fi
cmake --build "$build" -j2 --target fuzzers

targets=("$@")
if ((${#targets[@]} == 0)); then
  for dir in fuzz/corpus/*/; do targets+=("$(basename "$dir")"); done
fi

# The targets' scratch folders (log, Option.ini, Client.db) on a RAM disk
# when there is one: each input writes them, and waiting on a real disk
# would cost most of the run.
if [[ -d /dev/shm && -w /dev/shm ]]; then export TMPDIR=/dev/shm; fi

failed=()
for target in "${targets[@]}"; do
  work="$build/fuzz/work/$target"
  crashes="$build/fuzz/crashes/$target"
  mkdir -p "$work" "$crashes"
  dict=()
  [[ -f "fuzz/$target.dict" ]] && dict=(-dict="fuzz/$target.dict")
  echo "== $target: $seconds s"
  if ! "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" \
       -timeout=10 -print_final_stats=1 "${dict[@]}" \
       -artifact_prefix="$crashes/" "$work" "fuzz/corpus/$target" \
       2>"$build/fuzz/$target.log"; then
    failed+=("$target")
    grep -E "ERROR|SUMMARY|runtime error|fuzz target:|Test unit written" \
      "$build/fuzz/$target.log" >&2 || true
  fi
  grep -E "DONE|stat::number_of_executed_units" \
    "$build/fuzz/$target.log" || true
done

if ((${#failed[@]})); then
  echo "Failed: ${failed[*]} (inputs in $build/fuzz/crashes/)" >&2
  exit 1
fi
echo "No faults found."
