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
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
cmake -S . -B build >/dev/null
cmake --build build -j2 --target benchmarks >/dev/null
build/bench/lb-bench --seconds 8 --rounds 4 "$@" | tee build/bench/latest.md
