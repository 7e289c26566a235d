#!/usr/bin/env bash
# Builds the saved-state fuzzer in its own folder (build-fuzz, with clang-14)
# and runs it for the given number of seconds.
#
#   tests/fuzz/run-fuzzer.sh SECONDS
#
# New interesting inputs go to build-fuzz/state-corpus; a crash leaves its
# input in build-fuzz/ as crash-*. Besides the seeds in git, the large ones
# (deep, long and wide shapes of up to 1.4 MB) are made into
# build-fuzz/large-seeds by make-large-seeds.sh.
#
# Inputs may reach 4 MiB: four times the largest XML text the loader takes, so
# that the fuzzer reaches every bound, and the reported 1.4 MB crash, from
# either side.
set -euo pipefail

seconds="${1:?usage: $0 SECONDS}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$root/build-fuzz"
jobs="${RUVO_FUZZ_BUILD_JOBS:-3}"

launcher=()
if command -v ccache > /dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja "${launcher[@]}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DRUVO_BUILD_FUZZER=ON \
    -DRUVO_BUILD_TESTS=OFF \
    -DRUVO_BUILD_BENCHMARKS=OFF \
    -DRUVO_BUILD_TOOLS=OFF

cmake --build "$build" --target RuvoStateFuzzer -j "$jobs"

corpus="$build/state-corpus"
mkdir -p "$corpus"

largeSeeds="$build/large-seeds"
bash "$root/tests/fuzz/make-large-seeds.sh" "$largeSeeds"

# The settings file must never be the real user's.
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

cd "$build"
HOME="$home" XDG_CONFIG_HOME="$home/.config" \
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" \
    "$build/tests/fuzz/RuvoStateFuzzer" \
    -max_total_time="$seconds" \
    -max_len=4194304 \
    -timeout=10 \
    -rss_limit_mb=4096 \
    -print_final_stats=1 \
    -dict="$root/tests/fuzz/state.dict" \
    "$corpus" "$root/tests/fuzz/seeds" "$largeSeeds"
