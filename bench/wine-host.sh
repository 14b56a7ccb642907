#!/bin/bash
# The Windows encoder host under Wine beside the Linux host, in one run:
# ReadCard latency (whose difference is what the Windows host adds to a
# call) and throughput at 1 and 8 clients through each host, lockbridged's
# start to listening with a new prefix, an existing one and a running
# wineserver, the restart after a hung call, and the memory (PSS) of the
# Wine processes. Needs root (the servers run as "nobody": Wine never runs
# as root), wine64 and the mingw-w64 builds.
#
#   bench/wine-host.sh [seconds per load run, default 8]
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-8}
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
cmake -S . -B build >/dev/null
cmake --build build -j2 --target lockbridged lockbridge-encoder-host encoder-sim \
  ICDLL lb-loadgen encoder-host-windows-x86_64 icdll-windows-x86_64 >/dev/null

work=$(mktemp -d /tmp/lockbridge-wine-bench-XXXXXX)
chmod 755 "$work"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
now() { date +%s.%N; }

# A server folder: kind linux or windows, port.
make_server() {
  local dir=$work/$1 port=$2
  mkdir -p "$dir"
  cp build/lockbridged build/lockbridge-encoder-host build/libICDLL.so \
     build/lockbridge-encoder-host.exe build/ICDLL.dll "$dir/"
  {
    printf '[SysOption]\nDoorlockPortNo=%s\n[DoorlockOption]\n' "$port"
    [[ $1 == windows ]] && printf 'EncoderLibrary=ICDLL.dll\nEncoderTimeoutSeconds=1\n'
    [[ $1 == linux ]] && printf 'EncoderTimeoutSeconds=1\n'
  } >"$dir/Option.ini"
  chown -R nobody:nogroup "$dir"
}

# Starts the server of kind with WINEPREFIX $2; took: seconds to listening.
start_server() {
  local dir=$work/$1 port=$3 began
  began=$(now)
  (cd "$dir" && WINEPREFIX=$2 as_nobody ./lockbridged >"$dir/out" 2>"$dir/err" &)
  until ss -ltn | grep -q ":$port "; do sleep 0.02; done
  took=$(echo "$(now) - $began" | bc)
}
stop_server() {
  pkill -TERM -u nobody -x lockbridged || true
  while pgrep -u nobody -x lockbridged >/dev/null; do sleep 0.05; done
}
wine_pss_mb() {  # the PSS of every process of the prefix, MB
  local total=0 pid
  for pid in $(pgrep -u nobody); do
    if tr '\0' '\n' <"/proc/$pid/environ" 2>/dev/null | grep -qx "WINEPREFIX=$1"; then
      total=$((total + $(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup" 2>/dev/null || echo 0)))
    fi
  done
  echo "scale=1; $total / 1024" | bc
}
load() {  # port clients: "req/s p50 p99"
  build/bench/lb-loadgen "$1" --clients "$2" --seconds "$seconds" --type ReadCard |
    sed -n 's/.* \([0-9.]*\) req\/s, latency ms p50 \([0-9.]*\) p90 [0-9.]* p99 \([0-9.]*\).*/\1 \2 \3/p'
}

make_server linux 18801
make_server windows 18802
prefix=$work/prefix/
mkdir -p "$prefix" && chmod 700 "$prefix" && chown nobody:nogroup "$prefix"

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), Wine: $(/usr/lib/wine/wine64 --version)"
echo
echo "| start to listening | seconds |"
echo "|---|---|"
start_server linux "$prefix" 18801; echo "| Linux host | $took |"
start_server windows "$prefix" 18802; echo "| Windows host, new prefix | $took |"
stop_server
sleep 4  # Wine's services gone
start_server windows "$prefix" 18802; echo "| Windows host, existing prefix | $took |"
stop_server
(WINEPREFIX=$prefix as_nobody /usr/lib/wine/wineserver -p &) ; sleep 2
(cd "$work/windows" && WINEPREFIX=$prefix as_nobody /usr/lib/wine/wine64 cmd /c exit >/dev/null 2>&1 || true)
start_server windows "$prefix" 18802
echo "| Windows host, wineserver already running | $took |"
stop_server
WINEPREFIX=$prefix as_nobody /usr/lib/wine/wineserver -k || true
echo

start_server linux "$prefix" 18801
start_server windows "$prefix" 18802
for kind in linux windows; do
  as_nobody build/encoder-sim --dir "$work/$kind/encoder-state" put 00100200324050112003005031100
done
echo "| ReadCard through | clients | req/s | p50 ms | p99 ms |"
echo "|---|---|---|---|---|"
for clients in 1 8; do
  for kind in linux windows; do
    port=18801; [[ $kind == windows ]] && port=18802
    read -r rate p50 p99 <<<"$(load $port $clients)"
    echo "| $kind host | $clients | $rate | $p50 | $p99 |"
  done
done
echo
echo "PSS of all Wine processes of the prefix while serving: $(wine_pss_mb "$prefix") MB"
echo
echo "| a ReadCard whose call hangs (deadline 1 s), answered 500 after | seconds |"
echo "|---|---|"
for kind in linux windows; do
  port=18801; [[ $kind == windows ]] && port=18802
  as_nobody build/encoder-sim --dir "$work/$kind/encoder-state" fail read hang
  # The slowest request of a short run is the one that met the hang.
  slowest=$(build/bench/lb-loadgen $port --clients 1 --seconds 4 --type ReadCard |
            sed -n 's/.* max \([0-9.]*\),.*/\1/p' || true)
  echo "| $kind host (deadline, restart, the call again) | $(echo "scale=2; $slowest / 1000" | bc) |"
done
stop_server
sleep 1
rm -rf "$work"
