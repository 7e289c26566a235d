#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the tools need: the
# same command that CI runs first.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

# The package line lives in .ci/run; take it from there so the two never differ.
packages=$(sed -n '/apt-get install/,/^$/p' .ci/run | sed -e 's/.*--no-install-recommends//' -e 's/\\//g' | tr -s ' \n' ' ')
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends $packages
