#!/bin/sh
# Builds the tree and runs the whole benchmark set (a few minutes): lockbridge
# and the reference server turn about in every scenario, ratios reported.
# The table goes to standard output and to build/bench/latest.md.
#
#   bench/run.sh [lb-bench options]   e.g. --seconds 10 --rounds 5 --idle 10000
#
# The figures drift with whatever else the machine runs: run it when the
# load is low and note the load average the table's first line reports.
set -eu
cd "$(dirname "$0")/.."
# ccache when it is installed (a second run then compiles next to nothing);
# the build works the same without it.
if [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ] && command -v ccache >/dev/null 2>&1; then
  export CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
export CMAKE_GENERATOR="${CMAKE_GENERATOR:-Ninja}"
# The build's output is kept out of the table, and shown when it fails.
mkdir -p build
log=build/bench-build.log
if ! { cmake -S . -B build && cmake --build build -j2 --target benchmarks; } \
    >"$log" 2>&1; then
  tail -n 60 "$log" >&2
  echo "bench/run.sh: the build failed; the whole output is in $log" >&2
  exit 1
fi
build/bench/lb-bench --seconds 8 --rounds 4 "$@" | tee build/bench/latest.md
