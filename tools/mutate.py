#!/usr/bin/env python3
"""Mutation check: applies one-line breaks to a scratch copy of the sources,
rebuilds the tests and reports which breaks the tests catch.

    python3 tools/mutate.py tools/mutations/*.txt [--only ID ...] [--scratch DIR]

A mutation file holds blocks separated by blank lines; '#' starts a comment:

    id: compensation-clamp
    file: engine/RuvoAudioProcessorProcessing.cpp
    find: compDb = std::clamp (diff, -kMaxCompensationDb, kMaxCompensationDb);
    replace: compDb = diff;
    tests: PairCompensation.*

'find' must occur exactly once in the file. 'tests' is a gtest filter for the
unit tests (RuvoTests); prefix it with 'host:' to run the hosting tests
(RuvoHostTests, which load the rebuilt bundle) instead. A break is caught when
the rebuilt tests fail; a break that does not compile is reported apart.

The scratch copy (default /tmp/ruvo-mutate) is configured once and rebuilt
incrementally; the working tree is never touched. Slow: not part of CI.
Exit status 1 when a break survives.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse(path):
    mutations, block = [], {}
    with open(path, encoding="utf-8") as f:
        lines = f.read().splitlines() + [""]
    for line in lines:
        if line.strip().startswith("#"):
            continue
        if not line.strip():
            if block:
                for key in ("id", "file", "find", "replace", "tests"):
                    if key not in block:
                        sys.exit(f"{path}: mutation {block.get('id', '?')} lacks '{key}'")
                block["source"] = path
                mutations.append(block)
                block = {}
            continue
        key, sep, value = line.partition(":")
        if not sep:
            sys.exit(f"{path}: cannot read line: {line}")
        block[key.strip()] = value[1:] if value.startswith(" ") else value
    return mutations


def run(cmd, cwd, env, timeout=None, quiet=True):
    out = subprocess.DEVNULL if quiet else None
    try:
        return subprocess.run(cmd, cwd=cwd, env=env, stdout=out, stderr=out, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        return 124


def copy_sources(scratch):
    files = subprocess.run(["git", "ls-files", "-co", "--exclude-standard"], cwd=ROOT,
                           capture_output=True, text=True, check=True).stdout.split("\n")
    for rel in filter(None, files):
        src, dst = os.path.join(ROOT, rel), os.path.join(scratch, rel)
        if not os.path.isfile(src):
            continue
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        # A fresh modification time, so that the build sees every refreshed file
        # (also one left broken by an interrupted run) as newer than its objects.
        if not os.path.exists(dst) or open(src, "rb").read() != open(dst, "rb").read():
            shutil.copy(src, dst)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("files", nargs="+")
    parser.add_argument("--only", nargs="*", default=None, help="run only these mutation ids")
    parser.add_argument("--scratch", default=os.path.join(tempfile.gettempdir(), "ruvo-mutate"))
    args = parser.parse_args()

    mutations = [m for path in args.files for m in parse(path)]
    if args.only:
        mutations = [m for m in mutations if m["id"] in args.only]

    scratch = args.scratch
    build = os.path.join(scratch, "build")
    os.makedirs(scratch, exist_ok=True)
    copy_sources(scratch)

    home = tempfile.mkdtemp(prefix="ruvo-mutate-home-")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), CCACHE_BASEDIR=scratch)
    wrap = [] if env.get("DISPLAY") or not shutil.which("xvfb-run") else ["xvfb-run", "-a", "-s", "-screen 0 1280x1024x24"]

    launcher = ["-DCMAKE_CXX_COMPILER_LAUNCHER=ccache", "-DCMAKE_C_COMPILER_LAUNCHER=ccache"] if shutil.which("ccache") else []
    if not os.path.exists(os.path.join(build, "build.ninja")):
        if run(["cmake", "-S", scratch, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                "-DRUVO_BUILD_BENCHMARKS=OFF", "-DRUVO_BUILD_TOOLS=OFF"] + launcher, scratch, env, quiet=False):
            sys.exit("configuring the scratch build failed")

    unit = os.path.join(build, "tests", "RuvoTests")
    host = os.path.join(build, "tests", "RuvoHostTests_artefacts", "Release", "RuvoHostTests")

    def build_and_test(test_filter):
        on_host = test_filter.startswith("host:")
        gtest_filter = test_filter[5:] if on_host else test_filter
        targets = ["Ruvo_VST3", "RuvoHostTests"] if on_host else ["RuvoTests"]
        if run(["cmake", "--build", build, "--target"] + targets, scratch, env):
            return "build"
        code = run(wrap + [host if on_host else unit, f"--gtest_filter={gtest_filter}"], scratch, env, timeout=1200)
        return "pass" if code == 0 else "fail"

    # The unbroken sources must pass every filter, or a failure below means nothing.
    for test_filter in sorted({m["tests"] for m in mutations}):
        outcome = build_and_test(test_filter)
        if outcome != "pass":
            sys.exit(f"baseline: '{test_filter}' does not pass on the unbroken sources ({outcome})")

    results = []
    for m in mutations:
        path = os.path.join(scratch, m["file"])
        with open(path, encoding="utf-8") as f:
            pristine = f.read()
        hits = pristine.count(m["find"])
        if hits != 1:
            results.append((m, f"find occurs {hits} times"))
            continue
        with open(path, "w", encoding="utf-8") as f:
            f.write(pristine.replace(m["find"], m["replace"]))
        try:
            outcome = build_and_test(m["tests"])
        finally:
            with open(path, "w", encoding="utf-8") as f:
                f.write(pristine)
        results.append((m, {"fail": "caught", "pass": "SURVIVED", "build": "does not build"}[outcome]))
        print(f"{m['id']:<48} {results[-1][1]}", flush=True)

    print()
    print(f"{'mutation':<48} {'file':<48} result")
    for m, outcome in results:
        print(f"{m['id']:<48} {m['file']:<48} {outcome}")

    shutil.rmtree(home, ignore_errors=True)
    survived = [m for m, outcome in results if outcome != "caught"]
    print(f"\n{len(results) - len(survived)} of {len(results)} breaks caught")
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
