#!/usr/bin/env bash
# Quick start: install what is missing, build, and run the game.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target korvalin
exec ./build/korvalin "$@"
