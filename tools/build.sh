#!/usr/bin/env bash
# Configures and builds the plug-in, the tools, the tests and the benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRUVO_WERROR=ON "${launcher[@]}" "$@"
cmake --build "$BUILD_DIR"
