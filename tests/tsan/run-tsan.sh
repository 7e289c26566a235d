#!/usr/bin/env bash
# Builds the unit tests with ThreadSanitizer (in build-tsan beside the normal
# build) and runs the tests in which threads share data: the audio thread, the
# delay estimator thread, the message thread (async updates, the editor opened,
# refreshed and closed, state saves and loads) and host threads that prepare
# instances, claim and leave registry slots, and change parameters (also while
# the parameter state records its undo history).
# Any report of a data race ends the run with a failure.
#
#   tests/tsan/run-tsan.sh            # jobs: RUVO_JOBS, default all cores
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${RUVO_TSAN_BUILD_DIR:-$root/build-tsan}"
jobs="${RUVO_JOBS:-$(nproc)}"

launcher=()
if command -v ccache > /dev/null; then
    export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

cmake -S "$root" -B "$build" -G Ninja \
      -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DRUVO_SANITIZE=thread \
      -DRUVO_BUILD_TOOLS=OFF \
      -DRUVO_BUILD_BENCHMARKS=OFF \
      "${launcher[@]}"

cmake --build "$build" -j "$jobs" --target RuvoTests

export TSAN_OPTIONS="halt_on_error=1 abort_on_error=0 exitcode=66 second_deadlock_stack=1 suppressions=$root/tests/tsan/suppressions.txt ${TSAN_OPTIONS:-}"

# Newer kernels randomise mappings more widely than this TSan runtime accepts;
# running without address-space randomisation avoids its "unexpected memory
# mapping" abort.
run=()
if command -v setarch > /dev/null && setarch "$(uname -m)" -R true 2> /dev/null; then
    run=(setarch "$(uname -m)" -R)
fi

threaded='DelayThreadRaces.*:DelayThreadLifecycle.*:DelayThroughThePair.*'
threaded+=':EditorRaces.*:RegistryRaces.*:ParameterRaces.*:ParameterHistory.*'

"${run[@]}" "$build/tests/RuvoTests" --gtest_filter="$threaded"
