#!/usr/bin/env bash
# Runs the whole test suite of an existing build. Editor tests that need a
# display run inside a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR="${BUILD_DIR:-build}"
jobs="$(nproc)"

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null; then
    xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs"
else
    ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$jobs"
fi
