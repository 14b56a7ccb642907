#!/bin/bash
# The Windows encoder hosts under Wine, 64-bit and 32-bit, beside the Linux
# host, in one run:
# - lockbridged's start to listening with a new prefix, an existing one,
#   and right after a stop, for each Windows host;
# - ReadCard round trip (req/s, p50, p99) at 1 and 8 clients through the
#   instant library (bench/InstantIcDll.cpp, a Linux and two Windows builds),
#   which shows what each host itself costs;
# - ReadCard through the stand-in encoder library, the Linux one and the
#   Windows DLL as built now and as built from an earlier commit (the
#   stand-in's file work under Wine, before and after a change to it);
# - the restart after a hung call, and the memory (PSS) of the Wine
#   processes.
# Needs root (the servers run as "nobody": Wine never runs as root), wine64,
# wine32:i386 and the mingw-w64 builds. Stops only the servers it started,
# by their process id, and ends only its own prefix's Wine.
#
#   bench/wine-host.sh [seconds per load run, default 8] [earlier commit]
#
# The earlier commit (default: none) is where the "before" stand-in DLL is
# built from.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-8}
before_commit=${2:-}
export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}"
cmake -S . -B build >/dev/null
cmake --build build -j2 --target lockbridged lockbridge-encoder-host encoder-sim \
  ICDLL InstantICDLL lb-loadgen encoder-host-windows-x86_64 encoder-host-windows-i686 \
  icdll-windows-x86_64 icdll-windows-i686 instant-icdll-windows-x86_64 \
  instant-icdll-windows-i686 >/dev/null || exit 1

work=$(mktemp -d /tmp/lockbridge-wine-bench-XXXXXX)
chmod 755 "$work"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }
now() { date +%s.%N; }
declare -A server_pid=()

# The stand-in DLLs of an earlier commit, built as the build builds them.
if [[ -n $before_commit ]]; then
  src=$work/before-src
  mkdir -p "$src" "$work/before"
  git archive "$before_commit" icdll encoder | tar -x -C "$src" || exit 1
  for arch in x86_64 i686; do
    out=ICDLL.dll; [[ $arch == i686 ]] && out=ICDLL-i686.dll
    compiler=$(command -v "$arch-w64-mingw32-g++-posix" || command -v "$arch-w64-mingw32-g++")
    "$compiler" -std=c++17 -O2 -I"$src" -shared -s -static -static-libgcc \
      -static-libstdc++ "$src/icdll/IcDllSim.cpp" "$src/icdll/EncoderState.cpp" \
      "$src/icdll/StateFolderWindows.cpp" "$src/encoder/WindowsText.cpp" \
      "$src/icdll/ICDLL-$arch.def" -o "$work/before/$out" || exit 1
  done
fi

# A server folder: name, port, library kind (linux, win64, win32),
# library build (stand-in, instant, before).
make_server() {
  local dir=$work/$1 port=$2 kind=$3 build=$4 library
  mkdir -p "$dir"
  cp build/lockbridged build/lockbridge-encoder-host build/lockbridge-encoder-host.exe \
     build/lockbridge-encoder-host-i686.exe "$dir/"
  case $kind in
    linux) library=libICDLL.so ;;
    win64) library=ICDLL.dll ;;
    win32) library=ICDLL-i686.dll ;;
  esac
  case $build in
    stand-in) cp "build/$library" "$dir/" ;;
    instant) cp "build/bench/instant/$library" "$dir/" ;;
    before) cp "$work/before/$library" "$dir/" ;;
  esac
  {
    printf '[SysOption]\nDoorlockPortNo=%s\n[DoorlockOption]\n' "$port"
    printf 'EncoderTimeoutSeconds=1\n'
    [[ $kind != linux ]] && printf 'EncoderLibrary=%s\n' "$library"
  } >"$dir/Option.ini"
  chown -R nobody:nogroup "$dir"
}

# Starts server name on port with WINEPREFIX prefix; took: seconds to
# listening. The subshell execs into lockbridged, so $! is its pid.
start_server() {
  local name=$1 prefix=$2 port=$3 dir=$work/$1 began
  began=$(now)
  (cd "$dir" && exec env WINEPREFIX="$prefix" setpriv --reuid=nobody --regid=nogroup \
     --clear-groups ./lockbridged >"$dir/out" 2>"$dir/err") &
  server_pid[$name]=$!
  until ss -ltn | grep -q ":$port "; do
    if ! kill -0 "${server_pid[$name]}" 2>/dev/null; then
      echo "server $name ended at start-up: $(cat "$dir/err")" >&2
      exit 1
    fi
    sleep 0.02
  done
  took=$(printf "%.2f" "$(echo "$(now) - $began" | bc)")
}
stop_server() {  # name
  local pid=${server_pid[$1]:-}
  [[ -n $pid ]] || return 0
  kill -TERM "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  unset "server_pid[$1]"
}
stop_all() {
  local name
  for name in "${!server_pid[@]}"; do stop_server "$name"; done
}
# Wine's processes of our own prefix, and nobody else's.
end_wine() { WINEPREFIX=$1 as_nobody /usr/lib/wine/wineserver -k 2>/dev/null || true; }
cleanup() {
  stop_all
  for prefix in "$work"/prefix*/; do [[ -d $prefix ]] && end_wine "$prefix"; done
  rm -rf "$work"
}
trap cleanup EXIT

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
new_prefix() {  # name: a new empty prefix of nobody's
  local prefix=$work/$1/
  mkdir -p "$prefix" && chmod 700 "$prefix" && chown nobody:nogroup "$prefix"
  echo "$prefix"
}
put_card() {  # server name
  as_nobody build/encoder-sim --dir "$work/$1/encoder-state" put 00100200324050112003005031100
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), Wine: $(/usr/lib/wine/wine64 --version)"
echo
echo "| start to listening | seconds |"
echo "|---|---|"
make_server start-linux 18800 linux stand-in
start_server start-linux "$work/unused/" 18800
echo "| Linux host | $took |"
stop_server start-linux
port=18810
for kind in win64 win32; do
  bits=64; [[ $kind == win32 ]] && bits=32
  make_server "start-$kind" $port "$kind" stand-in
  prefix=$(new_prefix "prefix-$kind")
  start_server "start-$kind" "$prefix" $port
  echo "| $bits-bit host, new prefix | $took |"
  stop_server "start-$kind"
  start_server "start-$kind" "$prefix" $port
  echo "| $bits-bit host, right after a stop | $took |"
  stop_server "start-$kind"
  end_wine "$prefix"; sleep 4  # Wine's services gone
  start_server "start-$kind" "$prefix" $port
  echo "| $bits-bit host, existing prefix | $took |"
  stop_server "start-$kind"
  port=$((port + 1))
done
echo

prefix=$work/prefix-win64/  # made above, shared by the servers below
declare -A port_of=()
port=18820
for kind in linux win64 win32; do
  for build in instant stand-in ${before_commit:+before}; do
    [[ $kind == linux && $build == before ]] && continue
    make_server "$kind-$build" $port "$kind" "$build"
    port_of[$kind-$build]=$port
    port=$((port + 1))
  done
done

label() {  # kind
  case $1 in linux) echo "Linux host" ;; win64) echo "64-bit host" ;; win32) echo "32-bit host" ;; esac
}

echo "| ReadCard, instant library, through | clients | req/s | p50 ms | p99 ms |"
echo "|---|---|---|---|---|"
for kind in linux win64 win32; do start_server "$kind-instant" "$prefix" "${port_of[$kind-instant]}"; done
for clients in 1 8; do
  for kind in linux win64 win32; do
    read -r rate p50 p99 <<<"$(load "${port_of[$kind-instant]}" $clients)"
    echo "| $(label $kind) | $clients | $rate | $p50 | $p99 |"
  done
done
echo
echo "PSS of all Wine processes of the prefix while two hosts serve: $(wine_pss_mb "$prefix") MB"
for kind in linux win64 win32; do stop_server "$kind-instant"; done
echo

echo "| ReadCard, stand-in library, through | clients | req/s | p50 ms | p99 ms |"
echo "|---|---|---|---|---|"
for kind in linux win64 win32; do
  for build in stand-in ${before_commit:+before}; do
    [[ $kind == linux && $build == before ]] && continue
    name=$kind-$build
    start_server "$name" "$prefix" "${port_of[$name]}"
    put_card "$name"
    read -r rate p50 p99 <<<"$(load "${port_of[$name]}" 1)"
    what=$build; [[ $build == stand-in ]] && what="now"
    [[ $kind == linux ]] && what="Linux stand-in"
    echo "| $(label $kind), $what | 1 | $rate | $p50 | $p99 |"
    stop_server "$name"
  done
done
echo

echo "| a ReadCard whose call hangs (deadline 1 s), answered 500 after | seconds |"
echo "|---|---|"
for kind in linux win64 win32; do
  name=$kind-stand-in
  start_server "$name" "$prefix" "${port_of[$name]}"
  put_card "$name"
  as_nobody build/encoder-sim --dir "$work/$name/encoder-state" fail read hang
  # The slowest request of a short run is the one that met the hang.
  slowest=$(build/bench/lb-loadgen "${port_of[$name]}" --clients 1 --seconds 4 --type ReadCard |
            sed -n 's/.* max \([0-9.]*\),.*/\1/p' || true)
  echo "| $(label $kind) (deadline, new host, port opened again) | $(echo "scale=2; $slowest / 1000" | bc) |"
  stop_server "$name"
done
