#!/usr/bin/env bash
# Quick start: install what is missing, build everything, and run the tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# Ninja when there is one, for a new build folder (an existing one keeps its
# generator); extra options from KV_CMAKE_ARGS (CI: -DKV_WERROR=ON).
gen=()
if [ ! -f build/CMakeCache.txt ] && command -v ninja > /dev/null; then gen=(-G Ninja); fi
# shellcheck disable=SC2086
cmake -S . -B build "${gen[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${KV_CMAKE_ARGS:-}
# KV_JOBS limits the compile jobs (default: one per core).
cmake --build build -j"${KV_JOBS:-$(nproc)}"
cd build
# Arguments go to ctest (for example -R Profile, or CI's --output-junit FILE).
ctest --output-on-failure -j"$(nproc)" --timeout 300 "$@"
