#!/usr/bin/env bash
# Quick start: install what is missing, build, and run the game (it opens a
# window: run it on a desktop, or under xvfb-run). KV_JOBS limits the compile
# jobs (default: one per core).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"${KV_JOBS:-$(nproc)}" --target korvalin
exec ./build/korvalin "$@"
