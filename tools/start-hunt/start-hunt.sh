#!/usr/bin/env bash
# Starts the game many times, pinned to two cores, looking for a start that
# never shows its first frame or does not end on SIGINT. Each start runs
# offscreen in a fresh home; its first buffer swap is seen through a
# preloaded shim (first_swap.c). A start that has not shown a frame in 30 s,
# or has not ended 30 s after SIGINT, gets a stack of every thread (gdb) in
# the output folder and is killed.
#   tools/start-hunt/start-hunt.sh [starts] [game binary] [output folder]
# KV_HUNT_CPUS sets the cores (default 0,1). Load the machine yourself
# (other builds, or stress).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
starts="${1:-300}"
game="$(realpath "${2:-$root/build/korvalin}")"
out="$(realpath -m "${3:-/tmp/kv_start_hunt}")"
cpus="${KV_HUNT_CPUS:-0,1}"
mkdir -p "$out"
shim="$out/first_swap.so"
cc -shared -fPIC -O2 -o "$shim" "$here/first_swap.c" -ldl || exit 1
ok=0 noframe=0 noend=0
for i in $(seq 1 "$starts"); do
  home="$(mktemp -d /tmp/kv_hunt_home.XXXXXX)"
  mark="$home/first-frame"
  SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null HOME="$home" XDG_DATA_HOME= XDG_STATE_HOME= \
    KV_APP_DIR="$root" KV_HUNT_MARK="$mark" LD_PRELOAD="$shim" \
    taskset -c "$cpus" "$game" > "$home/stdout" 2>&1 &
  pid=$!
  start=$(date +%s.%N)
  for _ in $(seq 1 300); do
    [ -e "$mark" ] && break
    kill -0 "$pid" 2> /dev/null || break
    sleep 0.1
  done
  shown=$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { printf "%.2f", e - s }')
  if [ ! -e "$mark" ]; then
    noframe=$((noframe + 1))
    echo "start $i: no frame in ${shown} s" | tee -a "$out/summary.txt"
    if kill -0 "$pid" 2> /dev/null; then
      gdb -batch -ex 'thread apply all bt' -p "$pid" > "$out/noframe-$i.txt" 2>&1
    fi
    cp "$home/stdout" "$out/noframe-$i.stdout" 2> /dev/null
    kill -9 "$pid" 2> /dev/null
    wait "$pid" 2> /dev/null
    rm -rf "$home"
    continue
  fi
  # A moment on the first screen, then the quit a terminal sends.
  sleep "0.$((RANDOM % 10))"
  kill -INT "$pid" 2> /dev/null
  ended=0
  for _ in $(seq 1 300); do
    if ! kill -0 "$pid" 2> /dev/null; then ended=1; break; fi
    sleep 0.1
  done
  if [ "$ended" = 0 ]; then
    noend=$((noend + 1))
    echo "start $i: shown after ${shown} s, still running 30 s after SIGINT" | tee -a "$out/summary.txt"
    gdb -batch -ex 'thread apply all bt' -p "$pid" > "$out/noend-$i.txt" 2>&1
    kill -9 "$pid" 2> /dev/null
  else
    ok=$((ok + 1))
    echo "$shown" >> "$out/first-frame-seconds.txt"
  fi
  wait "$pid" 2> /dev/null
  rm -rf "$home"
done
echo "$starts starts: $ok fine, $noframe without a frame in 30 s, $noend not ended 30 s after SIGINT" \
  | tee -a "$out/summary.txt"
