#!/usr/bin/env bash
# Checks that the build leaves a developer's compiler-cache settings alone:
# two copies of the checkout in other folders, configured as a developer
# would (no CCACHE_* settings of CI's), each compile one unit with debug
# information through a cache of their own. The build must compile through
# the cache (a missing ccache or launcher fails: CI installs it), the cache
# must run with none of the build's settings, and each object's debug
# information must name its own build folder, not the copy that filled the
# cache first.
set -euo pipefail
cd "$(dirname "$0")/.."
# The install step brings ccache: without it nothing here would be checked.
command -v ccache > /dev/null || {
  echo "FAILED: no ccache (tools/install-deps.sh installs it), so nothing could be checked"
  echo "compiler cache checks: failed"
  exit 1
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
unit=platform/FileStream.cpp
object=CMakeFiles/kv_platform.dir/$unit.o
# A developer's environment: none of CI's settings, no compiler flags of
# CI's, and a cache nobody else uses.
clean=(env)
for v in $(compgen -e); do
  case $v in CCACHE_* | CFLAGS | CXXFLAGS | CMAKE_*_COMPILER_LAUNCHER) clean+=(-u "$v") ;; esac
done
clean+=(CCACHE_DIR="$tmp/cache" CCACHE_CONFIGPATH="$tmp/ccache.conf")
: > "$tmp/ccache.conf"
failed=0
for copy in one two; do
  src=$tmp/$copy
  mkdir -p "$src"
  git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$src"
  "${clean[@]}" cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKV_TESTS=OFF -DKV_BENCH=OFF \
    > "$tmp/configure.log" || {
    cat "$tmp/configure.log"
    exit 1
  }
  # The compile command up to the compiler is the launcher the build set.
  cmd=$(ninja -C "$src/build" -t commands "$object" | tail -n 1)
  cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$src/build/CMakeCache.txt")
  launcher=${cmd%%"$cxx"*}
  read -r first _ <<< "$launcher" || true
  if [ "${first##*/}" != ccache ]; then
    echo "FAILED: the build compiles $unit without the compiler cache (launcher '$launcher'): $cmd"
    failed=1
  elif [ "$copy" = one ]; then
    # shellcheck disable=SC2086
    overrides=$("${clean[@]}" $launcher --show-config | grep -F '(environment)' |
      grep -v -E '^\(environment\) (cache_dir|config_path) =' || true)
    if [ -n "$overrides" ]; then
      echo "FAILED: the build's compiles override the developer's ccache settings:"
      echo "$overrides"
      failed=1
    fi
  fi
  "${clean[@]}" ninja -C "$src/build" "$object" > "$tmp/build.log" || {
    cat "$tmp/build.log"
    exit 1
  }
  dir=$(readelf --debug-dump=info "$src/build/$object" | sed -n 's/.*DW_AT_comp_dir *: *\(([^)]*): *\)\?//p' |
    head -n 1)
  if [ "$dir" != "$src/build" ]; then
    echo "FAILED: the debug information of $copy's $unit names the folder '$dir', not $src/build"
    failed=1
  fi
done
stats=$("${clean[@]}" ccache --print-stats)
count() { sed -n "s/^$1\t//p" <<< "$stats"; }
hits=$(count direct_cache_hit)
# Both copies' compiles went through the cache, found or not.
seen=$(($(count direct_cache_hit) + $(count preprocessed_cache_hit) + $(count cache_miss)))
if ((seen != 2)); then
  echo "FAILED: the cache saw $seen of the two copies' compiles"
  failed=1
fi
echo "compiler cache checks: $( ((failed)) && echo failed || echo passed) (the second copy's cache hits: ${hits:-0})"
exit "$failed"
